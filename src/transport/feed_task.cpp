#include "transport/feed_task.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <utility>

#include "transport/quic_client.hpp"
#include "transport/ws_client.hpp"
#include "wire/connection_url.hpp"

namespace tapewatch {

namespace asio = boost::asio;

asio::awaitable<void> retry_forever(SharedApp& shared, FeedAttempt attempt,
                                    std::chrono::steady_clock::duration retry_delay) {
  asio::steady_timer retry_timer(co_await asio::this_coro::executor);
  while (true) {
    set_connected(shared, false);
    try {
      co_await attempt();
    } catch (...) {
      // A throw (an allocation that fails on a huge message, a library error)
      // ends this attempt only: the task is detached, and an exception leaving
      // it would end the feed for good with nobody to notice.
    }
    set_connected(shared, false);
    retry_timer.expires_after(retry_delay);
    boost::system::error_code ignored;
    co_await retry_timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
}

asio::awaitable<void> run_feed(FeedTarget target, AppHandle app, FeedSettings settings) {
  SharedApp& shared = *app;
  FeedAttempt attempt;
  if (target.protocol == FeedProtocol::quic) {
    attempt = [&shared, &settings, url = target.quic_url,
               key = target.api_key.value_or("")]() -> asio::awaitable<void> {
      (void)co_await quic_connect_and_consume(url, key, shared, settings.roots_pem,
                                              settings.idle_timeout);
    };
  } else {
    // Built once and used for every attempt.
    attempt = [&shared, &settings,
               url =
                   build_connection_url(target.ws_url, target.api_key)]() -> asio::awaitable<void> {
      (void)co_await ws_connect_and_consume(url, shared, settings.roots_pem, settings.idle_timeout,
                                            settings.ws_message_limit);
    };
  }
  // `app` keeps the state alive, and this frame keeps `settings`, while the loop runs.
  co_await retry_forever(shared, std::move(attempt), settings.retry_delay);
}

void start_feed_task(asio::io_context& io, FeedTarget target, AppHandle app,
                     FeedSettings settings) {
  // Several workers run the context: the strand keeps the task's own operations
  // (a read racing a timer, Beast's pings beside a read) from completing on two
  // threads at once.
  asio::co_spawn(asio::make_strand(io), run_feed(std::move(target), std::move(app), settings),
                 asio::detached);
}

}  // namespace tapewatch
