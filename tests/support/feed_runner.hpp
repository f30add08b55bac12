/*
 * Ties a feed coroutine, the App it fills and the thread that drives it to the lifetime of one
 * object. The coroutine is spawned first and the thread started after it, for either protocol.
 * From then on the feed works on that thread, while the test reads the App through with_app under
 * its mutex. Destruction stops the loop and joins the thread.
 */
#pragma once

// Runs one feed task (WebSocket, or QUIC through FeedRunner::quic) on a thread
// of its own, as the program does, and lets the test look at the App that the
// program's sink feeds.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "app/app_feed_sink.hpp"
#include "state/app.hpp"
#include "transport/feed_task.hpp"

namespace tapewatch::test {

class FeedRunner {
 public:
  explicit FeedRunner(std::string url,
                      std::chrono::milliseconds retry_delay = std::chrono::milliseconds(100),
                      std::string roots_pem = "",
                      std::chrono::steady_clock::duration idle_timeout = kIdleTimeout,
                      std::size_t ws_message_limit = kMaxWsMessageBytes)
      : roots_pem_(std::move(roots_pem)), app_(make_shared_app(50)) {
    FeedTarget target;
    target.ws_url = std::move(url);
    boost::asio::co_spawn(
        io_,
        run_feed(std::move(target), std::make_shared<AppFeedSink>(app_),
                 FeedSettings{roots_pem_, retry_delay, idle_timeout, ws_message_limit}),
        boost::asio::detached);
    // Started after co_spawn, since run() returns at once when the io_context has no work.
    thread_ = std::thread([this] { io_.run(); });
  }
  static std::unique_ptr<FeedRunner> quic(
      std::string url, std::string api_key,
      std::chrono::milliseconds retry_delay = std::chrono::milliseconds(100),
      std::string roots_pem = "", std::chrono::steady_clock::duration idle_timeout = kIdleTimeout) {
    std::unique_ptr<FeedRunner> runner(new FeedRunner(QuicTag{}, std::move(roots_pem)));
    FeedTarget target{FeedProtocol::quic, "", std::move(url), std::move(api_key)};
    boost::asio::co_spawn(runner->io_,
                          run_feed(std::move(target), std::make_shared<AppFeedSink>(runner->app_),
                                   FeedSettings{runner->roots_pem_, retry_delay, idle_timeout}),
                          boost::asio::detached);
    // The thread gets the plain pointer: the runner stays at its heap address while the unique_ptr
    // moves to the caller.
    runner->thread_ = std::thread([runner = runner.get()] { runner->io_.run(); });
    return runner;
  }
  ~FeedRunner() {
    // Without the stop, run() would go on as long as the feed has work, and the join would wait
    // for it.
    io_.stop();
    thread_.join();
  }
  FeedRunner(const FeedRunner&) = delete;
  FeedRunner& operator=(const FeedRunner&) = delete;

  template <typename F>
  auto with_app(F&& f) {
    // Held while `f` runs; `auto` returns by value, so `f` should hand back copies, not pointers
    // into the App.
    std::lock_guard lock(app_->mutex);
    return f(app_->app);
  }
  bool connected() {
    return with_app([](const App& app) { return app.connected; });
  }
  std::set<std::string> symbols() {
    return with_app([](const App& app) {
      std::set<std::string> keys;
      for (std::size_t i = 0; i < app.symbols.size(); ++i) keys.emplace(app.symbols.sym(i));
      return keys;
    });
  }

 private:
  // Picks the constructor that starts nothing, leaving quic() to spawn its own feed.
  struct QuicTag {};
  FeedRunner(QuicTag, std::string roots_pem)
      : roots_pem_(std::move(roots_pem)), app_(make_shared_app(50)) {}

  // Members are destroyed in reverse order: a coroutine still suspended in io_ goes while the App
  // handle and the roots exist.
  std::string roots_pem_;
  AppHandle app_;
  boost::asio::io_context io_;
  std::thread thread_;
};

}  // namespace tapewatch::test
