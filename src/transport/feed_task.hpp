#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "transport/feed_sink.hpp"
#include "transport/timeouts.hpp"
#include "wire/attempt_end.hpp"
#include "wire/protocol.hpp"

namespace tapewatch {

enum class FeedProtocol { websocket, quic };

// Where the feed comes from: the transport and its URL, and the API key when
// one is configured. The program builds it from its settings.
struct FeedTarget {
  FeedProtocol protocol = FeedProtocol::websocket;
  std::string ws_url;    // the feed URL; the key is added to it as a query parameter
  std::string quic_url;  // "quic://host:port"
  std::optional<std::string> api_key;
};

// What every attempt of the feed task needs besides its target.
struct FeedSettings {
  std::string_view roots_pem;  // the trusted roots, a PEM bundle that outlives the task
  std::chrono::steady_clock::duration retry_delay = std::chrono::seconds(5);
  // Bounds each connection step and the silence on an open connection; the
  // connection pings after half of it.
  std::chrono::steady_clock::duration idle_timeout = kIdleTimeout;
  std::size_t ws_message_limit = kMaxWsMessageBytes;  // the largest WebSocket message taken
};

// One connection attempt, from connecting until the connection ends. It tells
// the sink `connected` once the feed is open, and returns why it ended.
using ReportingAttempt = std::function<boost::asio::awaitable<AttemptEnd>()>;
// An attempt that does not say why it ended.
using FeedAttempt = std::function<boost::asio::awaitable<void>()>;

// The retry loop of every transport: the sink hears that an attempt starts and
// that the feed is not open, the attempt runs, the sink hears why it ended and
// when the next begins; then `retry_delay` passes, and again, forever. An
// attempt that throws ends like one that returns. Once the task is cancelled
// (the program quits) the loop ends and the sink hears nothing more.
boost::asio::awaitable<void> retry_forever(FeedSink& sink, ReportingAttempt attempt,
                                           std::chrono::steady_clock::duration retry_delay);
boost::asio::awaitable<void> retry_forever(FeedSink& sink, FeedAttempt attempt,
                                           std::chrono::steady_clock::duration retry_delay);

// The feed task: attempts of the target's transport, retried forever, telling
// `sink` what they receive. The task keeps the sink for as long as it lives.
// Run it on a context that one thread runs: the connection, its streams and the
// sink are used only from this coroutine, without locks.
boost::asio::awaitable<void> run_feed(FeedTarget target, std::shared_ptr<FeedSink> sink,
                                      FeedSettings settings);

}  // namespace tapewatch
