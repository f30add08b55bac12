#include "scanner-sim/quic/endpoint.hpp"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gnutls/crypto.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "scanner-sim/quic/connection.hpp"
#include "scanner-sim/quic/session.hpp"

namespace tapewatch::sim {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {

constexpr std::size_t kConnectionIdLength = 18;  // of the IDs this server issues
constexpr std::size_t kMaxDatagram = std::size_t{64} * 1024;

const TlsFiles& tls_files(const SimOptions& options) {
  if (!options.tls)
    throw std::invalid_argument("the QUIC endpoint needs a certificate chain and key");
  return *options.tls;
}

std::string key_of(const std::uint8_t* data, std::size_t length) {
  return {reinterpret_cast<const char*>(data), length};
}

std::string key_of(const ngtcp2_cid& id) { return key_of(id.data, id.datalen); }

// Bound to the QUIC address, or an error that says where and why in plain words
// (Asio's own names its source files).
udp::socket bound_socket(asio::io_context& io, const std::string& host, std::uint16_t port) {
  const udp::endpoint endpoint(asio::ip::make_address(host), port);
  udp::socket socket(io);
  boost::system::error_code error;
  socket.open(endpoint.protocol(), error);
  if (!error) socket.bind(endpoint, error);
  if (error) {
    const std::string address = endpoint.address().is_v6() ? "[" + host + "]" : host;
    throw std::runtime_error("cannot listen for QUIC on " + address + ":" + std::to_string(port) +
                             ": " + error.message());
  }
  return socket;
}

}  // namespace

QuicEndpoint::QuicEndpoint(asio::io_context& io, ServerContext& context)
    : context_(context),
      tls_(tls_files(context.options), context.options.quic, context.quic_log),
      socket_(bound_socket(io, context.options.quic.host, context.options.quic.port.value_or(0))),
      local_(socket_.local_endpoint()) {
  // Not handed to programs that the embedding process starts (see close_on_exec in simulator.cpp).
  ::fcntl(socket_.native_handle(), F_SETFD, FD_CLOEXEC);
  if (gnutls_rnd(GNUTLS_RND_RANDOM, reset_secret_.data(), reset_secret_.size()) != 0) {
    throw std::runtime_error("no random bytes for the QUIC endpoint");
  }
  asio::co_spawn(io, receive_loop(), asio::detached);
}

QuicEndpoint::~QuicEndpoint() = default;

asio::awaitable<void> QuicEndpoint::receive_loop() {
  std::vector<std::uint8_t> buffer(kMaxDatagram);
  udp::endpoint remote;
  while (true) {
    auto [error, size] = co_await socket_.async_receive_from(asio::buffer(buffer), remote,
                                                             asio::as_tuple(asio::use_awaitable));
    if (stopping_ || !socket_.is_open()) co_return;
    if (error) continue;  // e.g. an ICMP error reported for an earlier send
    dispatch({buffer.data(), size}, remote);
  }
}

void QuicEndpoint::dispatch(std::span<const std::uint8_t> datagram, const udp::endpoint& remote) {
  ngtcp2_version_cid ids{};
  const int decoded =
      ngtcp2_pkt_decode_version_cid(&ids, datagram.data(), datagram.size(), kConnectionIdLength);
  if (decoded == NGTCP2_ERR_VERSION_NEGOTIATION) {
    send_version_negotiation(ids, remote);
    return;
  }
  if (decoded != 0) return;
  const auto found = connections_.find(key_of(ids.dcid, ids.dcidlen));
  if (found != connections_.end()) {
    // A copy, so that the connection outlives its own drop().
    const std::shared_ptr<QuicServerConnection> connection = found->second;
    connection->receive(datagram, remote);
    return;
  }
  // Unknown IDs: a new connection if this is a client's first Initial, otherwise
  // a packet of a connection that is gone, which gets no answer. Every new
  // connection's request line goes to the feed session.
  ngtcp2_pkt_hd header{};
  if (ngtcp2_accept(&header, datagram.data(), datagram.size()) != 0) return;
  const ConnectionHome home{*this, context_, tls_, socket_.get_executor(), local_};
  const auto connection = QuicServerConnection::accept(home, header, remote, quic_feed_session());
  if (connection) connection->receive(datagram, remote);
}

void QuicEndpoint::send_version_negotiation(const ngtcp2_version_cid& ids,
                                            const udp::endpoint& remote) {
  std::array<std::uint8_t, NGTCP2_MAX_UDP_PAYLOAD_SIZE> packet{};
  const std::uint32_t versions[] = {NGTCP2_PROTO_VER_V1};
  std::uint8_t unused_bits = 0;
  gnutls_rnd(GNUTLS_RND_NONCE, &unused_bits, 1);
  const ngtcp2_ssize written =
      ngtcp2_pkt_write_version_negotiation(packet.data(), packet.size(), unused_bits, ids.scid,
                                           ids.scidlen, ids.dcid, ids.dcidlen, versions, 1);
  if (written <= 0) return;
  boost::system::error_code ignored;
  socket_.send_to(asio::buffer(packet.data(), static_cast<std::size_t>(written)), remote, 0,
                  ignored);
}

void QuicEndpoint::send_packet(std::span<const std::uint8_t> packet, const ngtcp2_addr& remote) {
  udp::endpoint destination;
  std::memcpy(destination.data(), remote.addr, remote.addrlen);
  destination.resize(remote.addrlen);
  // A packet the socket cannot take now counts as lost: QUIC sends it again.
  boost::system::error_code ignored;
  socket_.send_to(asio::buffer(packet.data(), packet.size()), destination, 0, ignored);
}

void QuicEndpoint::add_connection_id(const ngtcp2_cid& id,
                                     std::shared_ptr<QuicServerConnection> connection) {
  connections_[key_of(id)] = std::move(connection);
}

void QuicEndpoint::remove_connection_id(const ngtcp2_cid& id) { connections_.erase(key_of(id)); }

void QuicEndpoint::forget(const QuicServerConnection* connection) {
  const auto erased = std::erase_if(
      connections_, [connection](const auto& entry) { return entry.second.get() == connection; });
  if (erased > 0) ++context_.quic_log.ended;
}

void QuicEndpoint::stateless_reset_token(const ngtcp2_cid& id, std::uint8_t* token) const {
  ngtcp2_crypto_generate_stateless_reset_token(token, reset_secret_.data(), reset_secret_.size(),
                                               &id);
}

void QuicEndpoint::disconnect_all(std::uint64_t app_error, std::string_view reason) {
  // Copies: a connection that closes may leave the map.
  std::vector<std::shared_ptr<QuicServerConnection>> open;
  for (const auto& [id, connection] : connections_) open.push_back(connection);
  for (const auto& connection : open) connection->close(app_error, reason);
}

void QuicEndpoint::stop() {
  if (stopping_) return;
  stopping_ = true;
  // Copies: each close removes the connection's entries.
  std::vector<std::shared_ptr<QuicServerConnection>> open;
  for (const auto& [id, connection] : connections_) open.push_back(connection);
  for (const auto& connection : open) connection->shut_down();
  connections_.clear();
  boost::system::error_code ignored;
  socket_.close(ignored);
}

}  // namespace tapewatch::sim
