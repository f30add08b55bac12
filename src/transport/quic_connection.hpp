#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "transport/quic_streams.hpp"
#include "transport/timeouts.hpp"
#include "wire/quic_failure.hpp"
#include "wire/quic_url.hpp"

namespace tapewatch {

// One QUIC client connection: an ngtcp2 connection, its own UDP socket and its
// timer, all driven by the coroutine that awaits its operations. Only one
// operation is awaited at a time, so ngtcp2 is only ever called from that
// coroutine, never from a completion handler, and never reentered from its own
// callbacks. Nothing in it blocks the thread: it shares its context with the
// rest of the feed. Destroying it closes a connection that is still open with
// application error 0, without waiting for the close to arrive.
class QuicConnection {
 public:
  using Failure = std::optional<QuicFailure>;

  // How many message streams the server may have open at once: read, waiting
  // to be read, or released and not yet closed by the server.
  static constexpr std::uint64_t kOpenStreamLimit = 100;

  // A new socket bound to the wildcard address of the server's family, a new
  // TLS session and a new connection; nothing is sent yet. `idle_timeout`
  // bounds the handshake, the silence on the open connection (which pings
  // after half of it) and each wait below but accept_uni_stream().
  static std::variant<std::unique_ptr<QuicConnection>, QuicFailure> open(
      const boost::asio::any_io_executor& executor, const QuicTarget& target,
      std::string_view roots_pem, std::chrono::steady_clock::duration idle_timeout = kIdleTimeout);
  ~QuicConnection();
  QuicConnection(const QuicConnection&) = delete;
  QuicConnection& operator=(const QuicConnection&) = delete;

  // The QUIC and TLS handshakes, the certificate check and the protocol check.
  boost::asio::awaitable<Failure> handshake();

  boost::asio::awaitable<std::variant<std::int64_t, QuicFailure>> open_bidi_stream();
  // Sends all of `bytes` on the stream without finishing it; returns once
  // ngtcp2 has taken every byte, or fails after the idle timeout. The bytes
  // are kept until the connection ends.
  boost::asio::awaitable<Failure> write_all(std::int64_t stream, std::string bytes);

  // Waits until the stream has unread bytes, has ended or has failed; after
  // the idle timeout without any, the connection fails.
  boost::asio::awaitable<StreamChunk> read(std::int64_t stream);
  // Marks `count` bytes of the last read as used, which reopens the flow
  // control window by as much.
  void consume(std::int64_t stream, std::size_t count);

  // The next unidirectional stream the server opened, in the order opened.
  boost::asio::awaitable<std::variant<std::int64_t, QuicFailure>> accept_uni_stream();
  // Done with a stream: when it has not been read to its end the server is
  // asked to stop sending (STOP_SENDING, code 0). The server may open one more
  // unidirectional stream once this one is also closed on the wire (finished or
  // reset by the server), since ngtcp2 keeps it until then.
  void release_uni_stream(std::int64_t stream);

  // After a failed handshake: what is wrong with the server's certificate, in a
  // few words ("self-signed"), or nothing when it was not the certificate.
  std::string certificate_fault() const;
  // After a failed handshake: the server and we agreed on no application protocol.
  bool protocol_refused() const;

  // Server-opened streams that ngtcp2 still holds open, read or not.
  std::size_t open_server_streams() const;
  // Tests only: release_uni_stream() without STOP_SENDING, standing in for a
  // server that ignores it.
  void skip_stop_sending_for_tests();

  // The socket, ngtcp2 and TLS: quic_connection_impl.hpp.
  class Impl;

 private:
  explicit QuicConnection(std::unique_ptr<Impl> impl);

  std::unique_ptr<Impl> impl_;
};

}  // namespace tapewatch
