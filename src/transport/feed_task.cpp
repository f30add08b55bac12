#include "transport/feed_task.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "transport/quic_client.hpp"
#include "transport/ws_client.hpp"
#include "wire/connection_url.hpp"

namespace tapewatch {

namespace asio = boost::asio;

asio::awaitable<void> retry_forever(SharedApp& shared, ReportingAttempt attempt,
                                    std::chrono::steady_clock::duration retry_delay) {
  asio::steady_timer retry_timer(co_await asio::this_coro::executor);
  while (true) {
    attempt_started(shared);
    set_connected(shared, false);
    AttemptEnd end;
    try {
      end = co_await attempt();
    } catch (const std::exception& e) {
      // A throw (an allocation that fails on a huge message, a library error)
      // ends this attempt only: the task is detached, and an exception leaving
      // it would end the feed for good with nobody to notice.
      end = AttemptEnd{AttemptEndKind::failed, std::string("the attempt failed: ") + e.what()};
    } catch (...) {
      end = AttemptEnd{AttemptEndKind::failed, "the attempt failed"};
    }
    attempt_ended(shared, std::move(end), std::chrono::steady_clock::now() + retry_delay);
    retry_timer.expires_after(retry_delay);
    boost::system::error_code ignored;
    co_await retry_timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
}

asio::awaitable<void> retry_forever(SharedApp& shared, FeedAttempt attempt,
                                    std::chrono::steady_clock::duration retry_delay) {
  ReportingAttempt reporting = [attempt = std::move(attempt)]() -> asio::awaitable<AttemptEnd> {
    co_await attempt();
    co_return AttemptEnd{AttemptEndKind::closed, "the connection ended"};
  };
  co_await retry_forever(shared, std::move(reporting), retry_delay);
}

namespace {

// A server may echo what it was sent: the key never reaches the screen that way
// either, as typed or as it went into the URL.
AttemptEnd without_key(AttemptEnd end, const std::optional<std::string>& key) {
  if (!key || key->empty()) return end;
  for (const std::string& form : {*key, percent_encode(*key)}) {
    for (std::size_t at = end.text.find(form); at != std::string::npos;
         at = end.text.find(form, at + 3)) {
      end.text.replace(at, form.size(), "…");
    }
  }
  return end;
}

}  // namespace

asio::awaitable<void> run_feed(FeedTarget target, AppHandle app, FeedSettings settings) {
  SharedApp& shared = *app;
  ReportingAttempt attempt;
  if (target.protocol == FeedProtocol::quic) {
    attempt = [&shared, &settings, url = target.quic_url,
               key = target.api_key]() -> asio::awaitable<AttemptEnd> {
      co_return without_key(
          co_await quic_attempt(url, key, shared, settings.roots_pem, settings.idle_timeout), key);
    };
  } else {
    // Built once and used for every attempt.
    attempt = [&shared, &settings, feed_url = target.ws_url, key = target.api_key,
               url = build_connection_url(target.ws_url,
                                          target.api_key)]() -> asio::awaitable<AttemptEnd> {
      co_return without_key(
          co_await ws_attempt(url, feed_url, key.has_value(), shared, settings.roots_pem,
                              settings.idle_timeout, settings.ws_message_limit),
          key);
    };
  }
  // `app` keeps the state alive, and this frame keeps `settings`, while the loop runs.
  co_await retry_forever(shared, std::move(attempt), settings.retry_delay);
}

namespace {

// The QUIC task's own context and the one thread that runs it: a connection's
// socket and timer complete where its coroutine runs, without handing their
// completions between the runtime's workers.
struct QuicFeedThread {
  asio::io_context context{1};
  std::thread thread;

  QuicFeedThread() = default;
  QuicFeedThread(const QuicFeedThread&) = delete;
  QuicFeedThread& operator=(const QuicFeedThread&) = delete;
  // Drops the task wherever it waits. Destroying the context then ends an open
  // connection with CONNECTION_CLOSE, sent once without waiting for it.
  ~QuicFeedThread() {
    context.stop();
    if (thread.joinable()) thread.join();
  }
};

// Runs the QUIC task on a thread of its own, tied to the runtime: one of the
// runtime's workers serves the runtime as usual from inside this handler, and
// once the runtime stops, stops the task and waits for its thread, so the
// runtime's shutdown still covers the task. The task's thread is in no
// blocking call but the resolver's, as a worker would be.
void start_quic_feed_task(asio::io_context& io, FeedTarget target, AppHandle app,
                          FeedSettings settings) {
  auto own = std::make_shared<QuicFeedThread>();
  asio::co_spawn(own->context, run_feed(std::move(target), std::move(app), settings),
                 asio::detached);
  own->thread = std::thread([context = &own->context] {
    auto guard = asio::make_work_guard(*context);
    context->run();
  });
  asio::post(io, [&io, own]() mutable {
    io.run();  // returns once the runtime is stopped
    own.reset();
  });
}

}  // namespace

void start_feed_task(asio::io_context& io, FeedTarget target, AppHandle app,
                     FeedSettings settings) {
  if (target.protocol == FeedProtocol::quic) {
    start_quic_feed_task(io, std::move(target), std::move(app), settings);
    return;
  }
  // Several workers run the context: the strand keeps the task's own operations
  // (a read racing a timer, Beast's pings beside a read) from completing on two
  // threads at once.
  asio::co_spawn(asio::make_strand(io), run_feed(std::move(target), std::move(app), settings),
                 asio::detached);
}

}  // namespace tapewatch
