// The one retry loop every transport runs under.
#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app_feed_sink.hpp"
#include "state/app.hpp"
#include "support/recording_sink.hpp"
#include "transport/feed_task.hpp"

namespace tapewatch {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Attempts that connect and then fail in turn by returning and by throwing: each
// must end that attempt only, with `connected` cleared before the next one.
TEST(RetryForever, AThrowingAttemptEndsThatAttemptOnly) {
  asio::io_context io;
  const AppHandle app = make_shared_app(50);
  AppFeedSink sink(app);
  int attempts = 0;
  std::vector<bool> connected_at_start;
  FeedAttempt attempt = [&]() -> asio::awaitable<void> {
    connected_at_start.push_back(app->app.connected);
    sink.connected(true);
    switch (++attempts) {
      case 1:
        throw std::bad_alloc();
      case 2:
        co_return;
      case 3:
        throw std::runtime_error("a library error");
      default:
        io.stop();
    }
  };
  asio::co_spawn(io, retry_forever(sink, std::move(attempt), 1ms), asio::detached);
  io.run_for(10s);

  EXPECT_EQ(attempts, 4);
  EXPECT_EQ(connected_at_start, (std::vector<bool>{false, false, false, false}));
  EXPECT_EQ(app->app.feed.attempts, 4u);
}

// Cancelling the task (the program quits) ends the loop where it waits, in an
// attempt or between two: the task ends, and the sink hears nothing more.
TEST(RetryForever, CancellingEndsTheLoopQuietly) {
  struct Case {
    const char* name;
    bool in_attempt;  // else in the wait before the next one
    std::vector<std::string> calls;
  };
  for (const Case& c :
       {Case{"in an attempt", true, {"attempt", "not connected", "connected"}},
        Case{
            "between attempts", false, {"attempt", "not connected", "connected", "ended: done"}}}) {
    asio::io_context io;
    test::RecordingSink sink;
    asio::cancellation_signal stop;
    bool waiting = false;
    bool task_ended = false;
    ReportingAttempt attempt = [&]() -> asio::awaitable<AttemptEnd> {
      sink.connected(true);
      if (c.in_attempt) {
        asio::steady_timer long_wait(co_await asio::this_coro::executor, 1h);
        waiting = true;
        co_await long_wait.async_wait(asio::use_awaitable);
      }
      waiting = true;
      co_return AttemptEnd{AttemptEndKind::closed, "done"};
    };
    asio::co_spawn(io, retry_forever(sink, std::move(attempt), 1h),
                   asio::bind_cancellation_slot(
                       stop.slot(), [&](const std::exception_ptr&) { task_ended = true; }));
    while (!waiting) io.run_one();
    io.poll();  // into the wait
    stop.emit(asio::cancellation_type::terminal);
    io.run_for(5s);

    EXPECT_TRUE(task_ended) << c.name;
    EXPECT_EQ(sink.calls(), c.calls) << c.name;
  }
}

}  // namespace
}  // namespace tapewatch
