#pragma once

// The inside of QuicConnection, for its own source files only: the socket, the
// timer, ngtcp2 and TLS. The stream bookkeeping is QuicStreams'.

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
#include <variant>
#include <vector>

#include "transport/quic_connection.hpp"
#include "transport/quic_streams.hpp"
#include "transport/quic_tls.hpp"
#include "wire/quic_url.hpp"

namespace tapewatch {

class QuicConnection::Impl {
 public:
  using Failure = QuicConnection::Failure;

  static std::variant<std::unique_ptr<Impl>, QuicFailure> open(
      const boost::asio::any_io_executor& executor, const QuicTarget& target,
      std::string_view roots_pem, std::chrono::steady_clock::duration idle_timeout);
  explicit Impl(const boost::asio::any_io_executor& executor);
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // What QuicConnection offers, in the same words.
  boost::asio::awaitable<Failure> handshake();
  boost::asio::awaitable<std::variant<std::int64_t, QuicFailure>> open_bidi_stream();
  boost::asio::awaitable<Failure> write_all(std::int64_t stream, std::string bytes);
  boost::asio::awaitable<StreamChunk> read(std::int64_t stream);
  void consume(std::int64_t stream, std::size_t count);
  boost::asio::awaitable<std::variant<std::int64_t, QuicFailure>> accept_uni_stream();
  void release_uni_stream(std::int64_t stream);
  std::string certificate_fault() const;
  bool protocol_refused() const;
  std::size_t open_server_streams() const { return streams_.open_server_streams(); }
  void skip_stop_sending_for_tests() { ask_to_stop_sending_ = false; }

 private:
  // Datagrams read per system call, and the largest the server may send us
  // (our max_udp_payload_size): a batch takes 128 KiB.
  static constexpr std::size_t kReceiveBatch = 32;
  static constexpr std::size_t kLargestDatagram = 4096;

  struct Outgoing {
    std::int64_t stream = -1;
    std::string bytes;
    std::size_t sent = 0;
  };

  // The steps of open(), in order.
  Failure open_socket(const boost::asio::ip::udp::endpoint& server);
  Failure start_tls(const QuicTarget& target, std::string_view roots_pem);
  Failure create_connection(std::chrono::steady_clock::duration idle_timeout);
  static ngtcp2_callbacks callbacks();

  // Datagrams and the timer: step() sends what ngtcp2 has to send, hands what
  // has arrived and what has come due to ngtcp2, and when there is neither
  // waits, in one awaited operation, for the socket to become readable or the
  // timer to reach the earliest wake-up. It returns the connection's failure
  // once it has one. With a deadline, it also returns once that passes.
  boost::asio::awaitable<Failure> step(
      std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
  // A step of a wait that the idle timeout bounds: past `deadline` the
  // connection fails, since the server's ACKs keep the connection itself alive.
  boost::asio::awaitable<Failure> step_until(std::chrono::steady_clock::time_point deadline,
                                             std::string_view waiting_for);
  std::chrono::steady_clock::time_point wait_deadline() const;
  // Under a flood, until when datagrams may gather before the next read.
  std::optional<std::chrono::steady_clock::time_point> gather_until() const;
  // The socket readable or the timer at `wake_at`, whichever comes first; true
  // when the socket was.
  boost::asio::awaitable<bool> wait_readable(std::chrono::steady_clock::time_point wake_at);
  // The silence limit, counted from the last datagram received.
  Failure check_silence();
  Failure flush();
  Outgoing* first_unsent();
  Failure send_datagram(std::size_t size);
  Failure receive(std::span<const std::uint8_t> datagram);
  // Every datagram already waiting, up to a few batches; `received` tells how many.
  Failure receive_waiting(int& received);
  // Datagrams as they arrive, a batch per system call; how many, or why none.
  int receive_batch(Failure& failure);
  Failure handle_expiry();
  // Keeps the first failure and returns it.
  QuicFailure fail(std::string text);
  void send_close(const ngtcp2_ccerr& error);
  std::string peer_close_text();

  // Stream credit that QuicStreams no longer holds back goes to the server.
  // Never from an ngtcp2 callback: flush() calls back into ngtcp2.
  void send_credit_when_due();
  void give_credit(std::uint64_t credit);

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

  boost::asio::ip::udp::socket socket_;
  boost::asio::steady_timer timer_;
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
  QuicStreams streams_{kOpenStreamLimit};
  bool ask_to_stop_sending_ = true;
  std::deque<Outgoing> outgoing_;  // kept until the connection ends: ngtcp2 does not copy
  bool socket_drained_ = false;    // the last read found no more datagrams
  std::array<std::uint8_t, 65536> datagram_{};  // one datagram we send
  std::vector<std::uint8_t> received_;          // a batch of datagrams that arrived
};

}  // namespace tapewatch
