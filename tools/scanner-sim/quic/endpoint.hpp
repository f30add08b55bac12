#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include <ngtcp2/ngtcp2.h>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "scanner-sim/quic/connection_host.hpp"
#include "scanner-sim/quic/datagram_batch.hpp"
#include "scanner-sim/quic/tls.hpp"
#include "scanner-sim/server_context.hpp"

namespace tapewatch::sim {

// The UDP socket of the QUIC endpoint and its connections, found by the
// destination connection ID of each datagram. Lives on the server's thread.
class QuicEndpoint final : private ConnectionHost {
 public:
  // Binds the socket and loads the TLS files; throws on failure.
  QuicEndpoint(boost::asio::io_context& io, ServerContext& context);
  ~QuicEndpoint();
  QuicEndpoint(const QuicEndpoint&) = delete;
  QuicEndpoint& operator=(const QuicEndpoint&) = delete;

  const boost::asio::ip::udp::endpoint& local() const { return local_; }
  // Closes every connection with application error 0, then the socket.
  void stop();
  // Closes every open connection with this application error; the socket stays open.
  void disconnect_all(std::uint64_t app_error, std::string_view reason);

 private:
  // For the connections.
  void send_packet(std::span<const std::uint8_t> packet, const ngtcp2_addr& remote) override;
  void send_batch(DatagramBatch& batch) override { batch.send(socket_.native_handle()); }
  void add_connection_id(const ngtcp2_cid& id,
                         std::shared_ptr<QuicServerConnection> connection) override;
  void remove_connection_id(const ngtcp2_cid& id) override;
  void forget(const QuicServerConnection* connection) override;
  void stateless_reset_token(const ngtcp2_cid& id, std::uint8_t* token) const override;

  boost::asio::awaitable<void> receive_loop();
  void dispatch(std::span<const std::uint8_t> datagram,
                const boost::asio::ip::udp::endpoint& remote);
  void send_version_negotiation(const ngtcp2_version_cid& ids,
                                const boost::asio::ip::udp::endpoint& remote);

  ServerContext& context_;
  QuicTlsContext tls_;
  boost::asio::ip::udp::socket socket_;
  boost::asio::ip::udp::endpoint local_;
  std::unordered_map<std::string, std::shared_ptr<QuicServerConnection>>
      connections_;  // by connection ID
  std::array<std::uint8_t, 32> reset_secret_{};
  bool stopping_ = false;
};

}  // namespace tapewatch::sim
