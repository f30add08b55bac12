#pragma once

#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "transport/quic_tls.hpp"
#include "transport/timeouts.hpp"
#include "wire/quic_url.hpp"

namespace tapewatch {

// What a read of a receiving stream gives: bytes that have arrived (consume
// what you use), or the end of the stream, or why it failed.
struct StreamChunk {
  std::string_view bytes;
  bool ended = false;
  std::optional<std::string> failure;
};

// One QUIC client connection: an ngtcp2 connection, its own UDP socket and its
// timer, all driven by the coroutine that awaits its operations. Only one
// operation is awaited at a time, so ngtcp2 is only ever called from that
// coroutine, never from a completion handler, and never reentered from its own
// callbacks. Destroying it closes a connection that is still open with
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
  void skip_stop_sending_for_tests() { ask_to_stop_sending_ = false; }

 private:
  // Datagrams read per system call, and the largest the server may send us
  // (our max_udp_payload_size): a batch takes 128 KiB.
  static constexpr std::size_t kReceiveBatch = 32;
  static constexpr std::size_t kLargestDatagram = 4096;

  struct Stream {
    std::string data;
    std::size_t read_position = 0;
    bool fin = false;
    std::optional<std::uint64_t> reset_code;
    bool closed = false;    // ngtcp2 has let go of it
    bool released = false;  // we have
  };
  struct Outgoing {
    std::int64_t stream = -1;
    std::string bytes;
    std::size_t sent = 0;
  };

  explicit QuicConnection(const boost::asio::any_io_executor& executor);

  // The steps of open(), in order.
  Failure open_socket(const boost::asio::ip::udp::endpoint& server);
  Failure start_tls(const QuicTarget& target, std::string_view roots_pem);
  Failure create_connection(std::chrono::steady_clock::duration idle_timeout);
  static ngtcp2_callbacks callbacks();

  // Datagrams and the timer: step() sends what ngtcp2 has to send, hands what
  // has arrived and what has come due to ngtcp2, and when there is neither
  // waits for the socket to become readable, a wait that the one timer ends
  // early. It returns the connection's failure once it has one.
  // With a deadline, it also returns once that passes.
  boost::asio::awaitable<Failure> step(
      std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
  // A step of a wait that the idle timeout bounds: past `deadline` the
  // connection fails, since the server's ACKs keep the connection itself alive.
  boost::asio::awaitable<Failure> step_until(std::chrono::steady_clock::time_point deadline,
                                             std::string_view waiting_for);
  std::chrono::steady_clock::time_point wait_deadline() const;
  // The silence limit, counted from the last datagram received.
  Failure check_silence();
  Failure flush();
  Outgoing* first_unsent();
  Failure send_datagram(std::size_t size);
  Failure receive(std::span<const std::uint8_t> datagram);
  // Every datagram already waiting, up to a few batches; `received` tells how many.
  Failure receive_waiting(int& received);
  // Under a flood, a short pause for datagrams to gather before the next read.
  bool let_datagrams_gather() const;
  // Datagrams as they arrive, a batch per system call; how many, or why none.
  int receive_batch(Failure& failure);
  // The timer runs to the earliest wake-up asked for; a later one leaves it be,
  // so it may end a wait early, which costs one step and no system call.
  void arm_timer(std::chrono::steady_clock::time_point wake_at);
  // Stream credit of retired streams is held back and given in batches: one
  // goes out at once in a long run of streams, so the server need not wait for
  // the end of the run to open more; the rest once nothing waits to be read.
  void send_credit_when_due();
  void give_credit();
  Failure handle_expiry();
  // Keeps the first failure and returns it.
  QuicFailure fail(std::string text);
  void send_close(const ngtcp2_ccerr& error);
  std::string peer_close_text();

  // A released stream that ngtcp2 has closed is gone: the server may open one more.
  void retire_stream(std::unordered_map<std::int64_t, Stream>::iterator stream);
  // Every stream the server may open is open, none waits to be accepted.
  bool server_out_of_streams() const;

  // What ngtcp2 calls back.
  static ngtcp2_conn* connection_of(ngtcp2_crypto_conn_ref* ref);
  static int on_handshake_completed(ngtcp2_conn*, void* self);
  static int on_stream_open(ngtcp2_conn*, std::int64_t stream, void* self);
  static int on_stream_data(ngtcp2_conn*, std::uint32_t flags, std::int64_t stream,
                            std::uint64_t offset, const std::uint8_t* data, std::size_t size,
                            void* self, void* stream_data);
  static int on_stream_reset(ngtcp2_conn*, std::int64_t stream, std::uint64_t final_size,
                             std::uint64_t code, void* self, void* stream_data);
  static int on_stream_close(ngtcp2_conn*, std::uint32_t flags, std::int64_t stream,
                             std::uint64_t code, void* self, void* stream_data);

  // What the timer's handler may touch: it can run after the connection is gone.
  struct Wakeup {
    boost::asio::ip::udp::socket* socket = nullptr;  // null once the connection is gone
    std::optional<std::chrono::steady_clock::time_point> armed_at;
  };

  boost::asio::ip::udp::socket socket_;
  boost::asio::steady_timer timer_;
  std::shared_ptr<Wakeup> wakeup_ = std::make_shared<Wakeup>();
  ngtcp2_crypto_conn_ref conn_ref_{};
  std::unique_ptr<QuicClientTls> tls_;
  ngtcp2_conn* conn_ = nullptr;
  ngtcp2_sockaddr_union local_{};
  ngtcp2_sockaddr_union remote_{};
  ngtcp2_path path_{};

  std::chrono::steady_clock::duration idle_timeout_ = kIdleTimeout;
  std::chrono::steady_clock::time_point last_received_ = std::chrono::steady_clock::now();
  bool handshake_completed_ = false;
  std::optional<std::string> failure_;
  std::unordered_map<std::int64_t, Stream> streams_;
  // Server streams opened so far and allowed so far: once they are equal and
  // none waits, the server can only go on after it closes one.
  std::uint64_t server_streams_opened_ = 0;
  std::uint64_t server_streams_allowed_ = 0;
  std::uint64_t server_streams_closed_ = 0;
  bool ask_to_stop_sending_ = true;
  std::deque<std::int64_t> incoming_;  // server-opened streams not yet accepted
  std::deque<Outgoing> outgoing_;      // kept until the connection ends: ngtcp2 does not copy
  bool socket_drained_ = false;        // the last read found no more datagrams
  std::uint64_t credit_held_ = 0;      // streams retired and not yet given back
  std::array<std::uint8_t, 65536> datagram_{};  // one datagram we send
  std::vector<std::uint8_t> received_;          // a batch of datagrams that arrived
};

}  // namespace tapewatch
