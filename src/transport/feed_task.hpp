#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "state/app.hpp"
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

// One connection attempt, from connecting until the connection ends. It sets
// `connected` once the feed is open, and returns why it ended.
using ReportingAttempt = std::function<boost::asio::awaitable<AttemptEnd>()>;
// An attempt that does not say why it ended.
using FeedAttempt = std::function<boost::asio::awaitable<void>()>;

// The retry loop of every transport: count the attempt, clear `connected`, run
// the attempt, record why it ended and when the next begins (which clears
// `connected` again), wait `retry_delay`, and again, forever. An attempt that
// throws ends like one that returns.
boost::asio::awaitable<void> retry_forever(SharedApp& shared, ReportingAttempt attempt,
                                           std::chrono::steady_clock::duration retry_delay);
boost::asio::awaitable<void> retry_forever(SharedApp& shared, FeedAttempt attempt,
                                           std::chrono::steady_clock::duration retry_delay);

// The feed task: attempts of the target's transport, retried forever.
boost::asio::awaitable<void> run_feed(FeedTarget target, AppHandle app, FeedSettings settings);

// Starts the one feed task of the run, detached: nothing waits for it and
// stopping `io` drops it wherever it waits. The WebSocket task runs on `io`; the
// QUIC task on a context and thread of its own, which one of `io`'s workers
// stops and waits for once `io` stops.
void start_feed_task(boost::asio::io_context& io, FeedTarget target, AppHandle app,
                     FeedSettings settings);

}  // namespace tapewatch
