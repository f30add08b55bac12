// The one retry loop every transport runs under.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <new>
#include <stdexcept>
#include <vector>

#include "state/app.hpp"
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
  int attempts = 0;
  std::vector<bool> connected_at_start;
  FeedAttempt attempt = [&]() -> asio::awaitable<void> {
    connected_at_start.push_back(app->app.connected);
    set_connected(*app, true);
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
  asio::co_spawn(io, retry_forever(*app, std::move(attempt), 1ms), asio::detached);
  io.run_for(10s);

  EXPECT_EQ(attempts, 4);
  EXPECT_EQ(connected_at_start, (std::vector<bool>{false, false, false, false}));
}

}  // namespace
}  // namespace tapewatch
