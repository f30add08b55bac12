#include "transport/feed_task.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>
#include <utility>

#include "transport/connection_url.hpp"
#include "transport/quic_client.hpp"

namespace tapewatch {

namespace asio = boost::asio;

void set_connected(SharedApp& shared, bool connected) {
  const std::lock_guard lock(shared.mutex);
  shared.app.connected = connected;
}

asio::awaitable<void> ws_consumer_loop(std::string connection_url, AppHandle app,
                                       FeedSettings settings) {
  asio::steady_timer retry_timer(co_await asio::this_coro::executor);
  while (true) {
    set_connected(*app, false);
    // Why the attempt ended is of no use to anyone: the panel shows only the flag.
    (void)co_await ws_connect_and_consume(connection_url, *app, settings.roots_pem,
                                          settings.idle_timeout);
    set_connected(*app, false);
    retry_timer.expires_after(settings.retry_delay);
    boost::system::error_code ignored;
    co_await retry_timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
}

asio::awaitable<void> quic_consumer_loop(std::string quic_url, std::string api_key, AppHandle app,
                                         FeedSettings settings) {
  asio::steady_timer retry_timer(co_await asio::this_coro::executor);
  while (true) {
    set_connected(*app, false);
    // The attempt sets `connected` itself once the server accepts the key.
    (void)co_await quic_connect_and_consume(quic_url, api_key, *app, settings.roots_pem,
                                            settings.idle_timeout);
    set_connected(*app, false);
    retry_timer.expires_after(settings.retry_delay);
    boost::system::error_code ignored;
    co_await retry_timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
}

void start_feed_task(asio::io_context& io, const Args& args, AppHandle app, FeedSettings settings) {
  // Several workers run the context: the strand keeps the task's own operations
  // (a read racing a timer, Beast's pings beside a read) from completing on two
  // threads at once.
  const auto strand = asio::make_strand(io);
  if (args.protocol == "quic") {
    asio::co_spawn(
        strand,
        quic_consumer_loop(args.quic_url, args.api_key.value_or(""), std::move(app), settings),
        asio::detached);
    return;
  }
  asio::co_spawn(
      strand,
      ws_consumer_loop(build_connection_url(args.url, args.api_key), std::move(app), settings),
      asio::detached);
}

}  // namespace tapewatch
