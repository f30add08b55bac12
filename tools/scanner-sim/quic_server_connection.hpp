#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "scanner-sim/server_context.hpp"

namespace tapewatch::sim {

class QuicEndpoint;

// One QUIC connection on the server side: ngtcp2 and its TLS session, the
// streams it sends, its expiry timer. The application above it (quic_feed)
// awaits room to send; nothing here blocks. ngtcp2 is never re-entered from its
// own callbacks: they only record what happened, and the work follows once the
// library call returns.
class QuicConnection : public std::enable_shared_from_this<QuicConnection> {
 public:
  using Clock = std::chrono::steady_clock;

  // A connection for a client's first Initial packet, registered with the
  // endpoint; null when ngtcp2 or TLS cannot set it up.
  static std::shared_ptr<QuicConnection> accept(QuicEndpoint& endpoint,
                                                const ngtcp2_pkt_hd& initial,
                                                const boost::asio::ip::udp::endpoint& remote);
  QuicConnection(QuicEndpoint& endpoint, boost::asio::ip::udp::endpoint remote);
  ~QuicConnection();
  QuicConnection(const QuicConnection&) = delete;
  QuicConnection& operator=(const QuicConnection&) = delete;

  // A datagram for this connection.
  void receive(std::span<const std::uint8_t> datagram,
               const boost::asio::ip::udp::endpoint& remote);

  // For the application, on the server's thread. The awaitables return false
  // once the connection is over.
  const ServerContext& context() const;
  QuicLog& log();
  // Opens a unidirectional stream for `bytes` and its FIN, waiting for the
  // client's stream limit, then for the backlog of unsent streams to shrink.
  // With `reset_half`, only the first half goes out, then RESET_STREAM.
  boost::asio::awaitable<bool> send_stream(std::string bytes, bool reset_half = false);
  // Until the reply and every stream sent so far are acknowledged or closed.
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
  // Data handed to ngtcp2 is not copied: it stays here until the stream closes.
  struct OutgoingStream {
    std::string data;
    std::size_t offset = 0;  // bytes handed to ngtcp2
    std::uint64_t acked = 0;
    bool fin = true;
    bool fin_sent = false;
    bool blocked = false;    // by flow control, until the next packet arrives
    bool abandoned = false;  // reset or stopped: nothing more to send
    bool reset_when_sent = false;
    bool pending() const { return !abandoned && (offset < data.size() || (fin && !fin_sent)); }
    bool delivered() const { return abandoned || (!pending() && acked >= data.size()); }
  };
  enum class State { open, closing, gone };

  bool set_up(const ngtcp2_pkt_hd& initial, const boost::asio::ip::udp::endpoint& local);
  void flush();
  void send_packets(ngtcp2_tstamp now);
  OutgoingStream* next_to_send(std::int64_t& stream_id);
  bool reset_half_sent_streams();
  void handle_auth_line();
  void fail(int liberr);
  void close_with(const ngtcp2_ccerr& error);
  void drop();
  void arm_timer();
  void on_timer();
  void wake();
  bool all_delivered() const;
  std::size_t unsent_streams() const;
  static ngtcp2_tstamp now();

  // ngtcp2 callbacks; user_data is the connection.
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

  QuicEndpoint& endpoint_;
  boost::asio::ip::udp::endpoint local_;
  boost::asio::ip::udp::endpoint remote_;
  ngtcp2_crypto_conn_ref conn_ref_{};
  gnutls_session_t tls_ = nullptr;
  ngtcp2_conn* conn_ = nullptr;
  ngtcp2_cid scid_{};  // the ID the client sends to, whose reset token it knows
  State state_ = State::open;
  boost::asio::steady_timer timer_;  // ngtcp2's expiry, then the end of the closing period
  std::optional<ngtcp2_tstamp> armed_expiry_;  // what timer_ waits for, while a wait is pending
  boost::asio::steady_timer wake_;  // the application waits on it; cancelled when something changes
  std::vector<std::uint8_t> packet_;
  std::vector<std::uint8_t> close_packet_;  // repeated to every packet during the closing period

  std::int64_t auth_stream_ = -1;  // the client's first bidirectional stream
  std::string auth_buffer_;
  bool auth_line_ready_ = false;
  bool auth_too_long_ = false;

  // The reply on the auth stream and one stream per message, by id: older ones go out first.
  std::map<std::int64_t, OutgoingStream> streams_;
  std::vector<std::int64_t> closed_streams_;  // erased once ngtcp2 has returned
};

}  // namespace tapewatch::sim
