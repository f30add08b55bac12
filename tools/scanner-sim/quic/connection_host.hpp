#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include <ngtcp2/ngtcp2.h>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/udp.hpp>

#include "scanner-sim/quic/datagram_batch.hpp"
#include "scanner-sim/quic/tls.hpp"
#include "scanner-sim/server_context.hpp"

namespace tapewatch::sim {

class QuicServerConnection;

// What a connection asks of the endpoint that owns the UDP socket: to send its
// datagrams, to route the connection IDs it hands out to it, and the reset
// tokens that go with them. The endpoint implements it; a connection knows
// the endpoint only through it.
class ConnectionHost {
 public:
  virtual void send_packet(std::span<const std::uint8_t> packet, const ngtcp2_addr& remote) = 0;
  virtual void send_batch(DatagramBatch& batch) = 0;
  virtual void add_connection_id(const ngtcp2_cid& id,
                                 std::shared_ptr<QuicServerConnection> connection) = 0;
  virtual void remove_connection_id(const ngtcp2_cid& id) = 0;
  // The connection is gone: drop every ID that leads to it.
  virtual void forget(const QuicServerConnection* connection) = 0;
  virtual void stateless_reset_token(const ngtcp2_cid& id, std::uint8_t* token) const = 0;

 protected:
  ~ConnectionHost() = default;
};

// What the endpoint lends every connection it accepts.
struct ConnectionHome {
  ConnectionHost& host;
  ServerContext& context;
  QuicTlsContext& tls;
  boost::asio::any_io_executor executor;
  boost::asio::ip::udp::endpoint local;
};

}  // namespace tapewatch::sim
