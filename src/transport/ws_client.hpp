#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "transport/feed_sink.hpp"
#include "transport/timeouts.hpp"
#include "wire/attempt_end.hpp"
#include "wire/protocol.hpp"
#include "wire/ws_url.hpp"

namespace tapewatch {

// A receive buffer that a message grew beyond this is given back after it, so
// one large snapshot does not pin its size for the rest of the day.
inline constexpr std::size_t kKeptWsBufferBytes = std::size_t{4} << 20U;

// One WebSocket attempt: resolve, connect, TLS for "wss", handshake, then hand
// every received message to the sink until the stream ends or fails. The sink
// hears `connected` after the handshake; the caller tells it the rest.
// Returns why the attempt ended, for tests; the feed task discards it.
// `idle_timeout` bounds the TCP connect, the TLS and WebSocket handshakes, and
// the silence while receiving: the client pings after half of it, and a server
// that answers nothing within the other half has gone. A message larger than
// `max_message_bytes` ends the attempt.
boost::asio::awaitable<boost::system::error_code> ws_connect_and_consume(
    const std::string& connection_url, FeedSink& sink, std::string_view roots_pem,
    std::chrono::steady_clock::duration idle_timeout = kIdleTimeout,
    std::size_t max_message_bytes = kMaxWsMessageBytes);

// The same attempt for the feed task: why it ended, in plain words. `feed_url` is
// the URL before the key was added, for naming a bad one; `has_key` tells a
// refused key from a missing one.
boost::asio::awaitable<AttemptEnd> ws_attempt(
    const std::string& connection_url, std::string_view feed_url, bool has_key, FeedSink& sink,
    std::string_view roots_pem, std::chrono::steady_clock::duration idle_timeout = kIdleTimeout,
    std::size_t max_message_bytes = kMaxWsMessageBytes);

// The same attempt from the resolved addresses on: each is tried in order and the
// first that accepts the connection is used.
boost::asio::awaitable<boost::system::error_code> ws_connect_resolved(
    const WsEndpoint& endpoint, const boost::asio::ip::tcp::resolver::results_type& addresses,
    FeedSink& sink, std::string_view roots_pem,
    std::chrono::steady_clock::duration idle_timeout = kIdleTimeout,
    std::size_t max_message_bytes = kMaxWsMessageBytes);

}  // namespace tapewatch
