#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "state/app.hpp"
#include "transport/quic_connection.hpp"
#include "wire/attempt_end.hpp"
#include "wire/quic_url.hpp"

namespace tapewatch {

// One line from the receiving side of a stream, without its line feed: valid
// UTF-8 of at most 4096 bytes, or why not.
boost::asio::awaitable<std::variant<std::string, QuicFailure>> quic_read_line(
    QuicConnection& connection, std::int64_t stream);

// One QUIC attempt: parse and resolve the URL, connect, authenticate with the
// key, then apply one message per server-opened stream until the connection
// fails. `connected` turns true once the server accepts the key; the caller
// clears it afterwards. It returns only with why the attempt ended.
// Run it on a context with one thread (or a strand): the connection's timer
// ends its wait on the socket from a handler of its own, which must not run
// beside the coroutine. start_feed_task gives it a context and thread of its own.
// `idle_timeout` bounds the handshake and the silence on the open connection.
boost::asio::awaitable<QuicFailure> quic_connect_and_consume(
    const std::string& quic_url, const std::string& api_key, SharedApp& shared,
    std::string_view roots_pem, std::chrono::steady_clock::duration idle_timeout = kIdleTimeout);

// The same attempt for the feed task: why it ended, in plain words. Without a
// key the authentication line carries an empty one.
boost::asio::awaitable<AttemptEnd> quic_attempt(
    const std::string& quic_url, const std::optional<std::string>& api_key, SharedApp& shared,
    std::string_view roots_pem, std::chrono::steady_clock::duration idle_timeout = kIdleTimeout);

}  // namespace tapewatch
