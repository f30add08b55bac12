#include "transport/feed_task.hpp"

#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <string>
#include <utility>

#include "transport/quic_client.hpp"
#include "transport/ws_client.hpp"
#include "wire/connection_url.hpp"

namespace tapewatch {

namespace asio = boost::asio;

namespace {

// Cancelling the task (the program quits) ends the attempt or the wait at hand,
// and with it the loop: the sink hears nothing more.
bool stopping(const asio::cancellation_state& state) {
  return state.cancelled() != asio::cancellation_type::none;
}

}  // namespace

asio::awaitable<void> retry_forever(FeedSink& sink, ReportingAttempt attempt,
                                    std::chrono::steady_clock::duration retry_delay) {
  asio::steady_timer retry_timer(co_await asio::this_coro::executor);
  while (true) {
    sink.attempt_started();
    sink.connected(false);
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
    if (stopping(co_await asio::this_coro::cancellation_state)) co_return;
    sink.attempt_ended(std::move(end), std::chrono::steady_clock::now() + retry_delay);
    retry_timer.expires_after(retry_delay);
    boost::system::error_code ignored;
    co_await retry_timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    if (stopping(co_await asio::this_coro::cancellation_state)) co_return;
  }
}

asio::awaitable<void> retry_forever(FeedSink& sink, FeedAttempt attempt,
                                    std::chrono::steady_clock::duration retry_delay) {
  ReportingAttempt reporting = [attempt = std::move(attempt)]() -> asio::awaitable<AttemptEnd> {
    co_await attempt();
    co_return AttemptEnd{AttemptEndKind::closed, "the connection ended"};
  };
  co_await retry_forever(sink, std::move(reporting), retry_delay);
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

asio::awaitable<void> run_feed(FeedTarget target, std::shared_ptr<FeedSink> sink,
                               FeedSettings settings) {
  ReportingAttempt attempt;
  if (target.protocol == FeedProtocol::quic) {
    attempt = [&sink = *sink, &settings, url = target.quic_url,
               key = target.api_key]() -> asio::awaitable<AttemptEnd> {
      co_return without_key(
          co_await quic_attempt(url, key, sink, settings.roots_pem, settings.idle_timeout), key);
    };
  } else {
    // Built once and used for every attempt.
    attempt = [&sink = *sink, &settings, feed_url = target.ws_url, key = target.api_key,
               url = build_connection_url(target.ws_url,
                                          target.api_key)]() -> asio::awaitable<AttemptEnd> {
      co_return without_key(
          co_await ws_attempt(url, feed_url, key.has_value(), sink, settings.roots_pem,
                              settings.idle_timeout, settings.ws_message_limit),
          key);
    };
  }
  // This frame keeps `sink` and `settings` alive while the loop runs.
  co_await retry_forever(*sink, std::move(attempt), settings.retry_delay);
}

}  // namespace tapewatch
