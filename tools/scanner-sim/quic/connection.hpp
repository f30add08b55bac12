#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "scanner-sim/quic/connection_host.hpp"
#include "scanner-sim/quic/datagram_batch.hpp"
#include "scanner-sim/quic/outgoing_streams.hpp"
#include "scanner-sim/server_context.hpp"

namespace tapewatch::sim {

// One QUIC connection on the server side: ngtcp2 and its TLS session, the
// streams it sends, its expiry timer. The client's first line on its first
// bidirectional stream goes to the application above it (quic_session), which
// answers on that stream and then sends message streams, awaiting room to send;
// nothing here blocks. ngtcp2 is never re-entered from its own callbacks: they
// only record what happened, and the work follows once the library call returns.
class QuicServerConnection : public std::enable_shared_from_this<QuicServerConnection> {
 public:
  using Clock = std::chrono::steady_clock;

  // What the connection tells the application, from inside receive() once
  // ngtcp2 has returned; what the application sends then goes out with the
  // packets that receive() sends next.
  struct Listener {
    // The client's request line, without its line feed.
    std::function<void(std::shared_ptr<QuicServerConnection>, std::string line)> request_line;
    // More than a line's limit arrived without a line feed.
    std::function<void(QuicServerConnection&)> request_too_long;
  };

  // A connection for a client's first Initial packet, registered with the
  // endpoint; null when ngtcp2 or TLS cannot set it up.
  static std::shared_ptr<QuicServerConnection> accept(const ConnectionHome& home,
                                                      const ngtcp2_pkt_hd& initial,
                                                      const boost::asio::ip::udp::endpoint& remote,
                                                      Listener listener);
  QuicServerConnection(const ConnectionHome& home, boost::asio::ip::udp::endpoint remote,
                       Listener listener);
  ~QuicServerConnection();
  QuicServerConnection(const QuicServerConnection&) = delete;
  QuicServerConnection& operator=(const QuicServerConnection&) = delete;

  // A datagram for this connection.
  void receive(std::span<const std::uint8_t> datagram,
               const boost::asio::ip::udp::endpoint& remote);

  // For the application, on the server's thread. The awaitables return false
  // once the connection is over.
  ServerContext& context() { return context_; }
  QuicLog& log() { return context_.quic_log; }
  boost::asio::any_io_executor executor() { return timer_.get_executor(); }
  // The answer to the request line, on its stream; with `finish`, the stream's
  // FIN after it.
  void answer(std::string bytes, bool finish);
  // Opens a unidirectional stream for `bytes` and its FIN, waiting for the
  // client's stream limit, then for the backlog of unsent streams to shrink.
  // With a half, only the first half of `bytes` goes out, then RESET_STREAM or
  // nothing more (the stream stays open).
  enum class Half { none, then_reset, then_stall };
  boost::asio::awaitable<bool> send_stream(std::string bytes, Half half = Half::none);
  // Until the answer and every stream sent so far are acknowledged or closed.
  boost::asio::awaitable<bool> wait_until_delivered();
  boost::asio::awaitable<bool> sleep_until(Clock::time_point deadline);
  // CONNECTION_CLOSE with an application error; the connection then goes away.
  void close(std::uint64_t app_error, std::string_view reason);
  // From now on every packet is ignored and nothing is sent: the client hears silence.
  void vanish();
  // A stateless reset, as a server that lost the connection's state sends, and gone.
  void reset_statelessly();
  // The server is stopping: CONNECTION_CLOSE with application error 0 if still open, and gone.
  void shut_down();

 private:
  enum class State { open, closing, gone };
  static constexpr std::size_t kMaxRequestLine = std::size_t{64} * 1024;  // more than any key needs

  bool set_up(const ngtcp2_pkt_hd& initial, QuicTlsContext& tls);
  ngtcp2_transport_params transport_params(const ngtcp2_pkt_hd& initial);
  void report_request();
  boost::asio::awaitable<void> wait_for_change();
  void flush_soon();
  void flush();
  void send_packets(ngtcp2_tstamp timestamp);
  bool reset_half_sent_streams();
  void fail(int liberr);
  void close_with(const ngtcp2_ccerr& error);
  void drop();
  void arm_timer();
  void on_timer();
  void wake();
  static ngtcp2_tstamp now();

  // ngtcp2 callbacks (quic_server_callbacks.cpp); user_data is the connection.
  static ngtcp2_callbacks callbacks();
  static int on_handshake_completed(ngtcp2_conn*, void* user_data);
  static int on_stream_data(ngtcp2_conn*, std::uint32_t flags, std::int64_t stream_id,
                            std::uint64_t offset, const std::uint8_t* data, std::size_t size,
                            void* user_data, void* stream_data);
  static int on_acked(ngtcp2_conn*, std::int64_t stream_id, std::uint64_t offset,
                      std::uint64_t size, void* user_data, void* stream_data);
  static int on_stream_close(ngtcp2_conn*, std::uint32_t flags, std::int64_t stream_id,
                             std::uint64_t app_error, void* user_data, void* stream_data);
  static int on_stream_stop(ngtcp2_conn*, std::int64_t stream_id, std::uint64_t app_error,
                            void* user_data, void* stream_data);
  static int on_more_streams(ngtcp2_conn*, std::uint64_t max_streams, void* user_data);
  static int on_more_stream_data(ngtcp2_conn*, std::int64_t stream_id, std::uint64_t max_data,
                                 void* user_data, void* stream_data);
  static int on_new_connection_id(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token,
                                  std::size_t length, void* user_data);
  static int on_remove_connection_id(ngtcp2_conn*, const ngtcp2_cid* cid, void* user_data);
  static ngtcp2_conn* conn_of(ngtcp2_crypto_conn_ref* ref);

  ConnectionHost& endpoint_;
  ServerContext& context_;
  Listener listener_;
  boost::asio::ip::udp::endpoint local_;
  boost::asio::ip::udp::endpoint remote_;
  ngtcp2_crypto_conn_ref conn_ref_{};
  gnutls_session_t tls_ = nullptr;
  ngtcp2_conn* conn_ = nullptr;
  ngtcp2_cid scid_{};  // the ID the client sends to, whose reset token it knows
  State state_ = State::open;
  boost::asio::steady_timer timer_;  // ngtcp2's expiry, then the end of the closing period
  std::optional<ngtcp2_tstamp> armed_expiry_;  // what timer_ waits for, while a wait is pending
  bool expiry_posted_ = false;                 // an expiry already reached is queued for handling
  boost::asio::steady_timer wake_;  // the application waits on it; cancelled when something changes
  bool flush_posted_ = false;       // a flush is queued on the executor
  DatagramBatch batch_;             // what one flush sends
  std::vector<std::uint8_t> packet_;
  std::vector<std::uint8_t> close_packet_;  // repeated to every packet during the closing period

  std::int64_t request_stream_ = -1;  // the client's first bidirectional stream
  std::string request_buffer_;
  bool request_ready_ = false;
  bool request_too_long_ = false;

  OutgoingStreams streams_;
};

}  // namespace tapewatch::sim
