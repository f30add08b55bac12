#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "transport/feed_sink.hpp"
#include "transport/quic_connection.hpp"
#include "wire/attempt_end.hpp"
#include "wire/quic_url.hpp"

namespace tapewatch {

// One line from the receiving side of a stream, without its line feed: valid
// UTF-8 of at most 4096 bytes, or why not.
boost::asio::awaitable<std::variant<std::string, QuicFailure>> quic_read_line(
    QuicConnection& connection, std::int64_t stream);

// One QUIC attempt: parse and resolve the URL, connect, authenticate with the
// key, then hand the sink one message per server-opened stream until the
// connection fails. The sink hears `connected` once the server accepts the key;
// the caller tells it the rest. It returns only with why the attempt ended.
// Run it on a context that one thread runs: the connection, its streams and the
// sink are used only from this coroutine, without locks. The program's feed
// thread is such a context.
// `idle_timeout` bounds the handshake and the silence on the open connection.
boost::asio::awaitable<QuicFailure> quic_connect_and_consume(
    const std::string& quic_url, const std::string& api_key, FeedSink& sink,
    std::string_view roots_pem, std::chrono::steady_clock::duration idle_timeout = kIdleTimeout);

// The same attempt for the feed task: why it ended, in plain words. Without a
// key the authentication line carries an empty one.
boost::asio::awaitable<AttemptEnd> quic_attempt(
    const std::string& quic_url, const std::optional<std::string>& api_key, FeedSink& sink,
    std::string_view roots_pem, std::chrono::steady_clock::duration idle_timeout = kIdleTimeout);

}  // namespace tapewatch
