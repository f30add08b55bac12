#include "scanner-sim/simulator.hpp"

#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <fcntl.h>
#include <openssl/ssl.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "scanner-sim/quic/endpoint.hpp"
#include "scanner-sim/replay/recorded_messages.hpp"
#include "scanner-sim/replay/replayed_feed.hpp"
#include "scanner-sim/server_context.hpp"
#include "scanner-sim/ws/session.hpp"
#include "wire/protocol.hpp"

namespace tapewatch::sim {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Limits of the WebSocket protocol: control payloads carry at most 125 bytes,
// and a close frame spends two of them on its code.
void check_options(const SimOptions& options) {
  if (options.faults.ws_ping_payload && options.faults.ws_ping_payload->size() > 125) {
    throw std::invalid_argument("a WebSocket ping payload holds at most 125 bytes");
  }
  if (options.faults.close_reason.size() > 123)
    throw std::invalid_argument("a close reason holds at most 123 bytes");
  if (options.update_interval.count() <= 0 || options.afterhours_interval.count() <= 0 ||
      options.ping_interval.count() <= 0) {
    throw std::invalid_argument("intervals must be positive");
  }
  if (options.rows_per_second < 0.0)
    throw std::invalid_argument("the update rate cannot be negative");
  if (options.disconnect_interval.count() < 0 || options.marker_interval.count() < 0 ||
      options.report_interval.count() < 0) {
    throw std::invalid_argument("intervals cannot be negative");
  }
  if (options.quic.port && !options.tls)
    throw std::invalid_argument("QUIC needs the TLS certificate and key");
  boost::system::error_code bad_host;
  asio::ip::make_address(options.quic.host, bad_host);
  if (bad_host)
    throw std::invalid_argument("the QUIC host must be an IP address: " + options.quic.host);
  if (options.quic.alpn && options.quic.alpn->size() > 255) {
    throw std::invalid_argument("an ALPN protocol name holds at most 255 bytes");
  }
  if (options.quic.close_reason.size() > 1000)
    throw std::invalid_argument("a QUIC close reason holds at most 1000 bytes");
  if (options.replay && !(options.replay->speed >= 0.0 && std::isfinite(options.replay->speed)))
    throw std::invalid_argument("the replay speed must be a finite number, 0 or more");
}

// The recording to serve, read once before the server starts to learn its
// length, then as it plays; null without one.
std::unique_ptr<FeedSource> replayed_feed(const SimOptions& options) {
  if (!options.replay) return nullptr;
  auto market = std::make_unique<ReplayedMarket>(messages_from_file(options.replay->file),
                                                 *options.replay, ReplayedMarket::Clock::now());
  return std::make_unique<ReplayedFeed>(options.ping_interval, std::move(market));
}

std::optional<asio::ssl::context> make_tls_context(const SimOptions& options) {
  if (!options.tls) return std::nullopt;
  std::optional<asio::ssl::context> tls(std::in_place, asio::ssl::context::tls_server);
  tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                   asio::ssl::context::no_sslv3 | asio::ssl::context::single_dh_use);
  SSL_CTX_set_min_proto_version(tls->native_handle(), TLS1_2_VERSION);
  boost::system::error_code error;
  tls->use_certificate_chain_file(options.tls->certificate_chain, error);
  if (!error) tls->use_private_key_file(options.tls->private_key, asio::ssl::context::pem, error);
  if (error) {
    throw std::runtime_error("cannot load the TLS certificate " + options.tls->certificate_chain +
                             " and key " + options.tls->private_key + ": " + error.message());
  }
  return tls;
}

// Asio opens sockets without close-on-exec. A program that embeds the simulator
// and starts others (the tests start tmux) would hand them the listening socket,
// which would then outlive the simulator and keep its port taken.
template <typename Socket>
void close_on_exec(Socket& socket) {
  ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
}

// Bound and listening on 127.0.0.1, or an error that says where and why in plain
// words (Asio's own names its source files).
tcp::acceptor listening_acceptor(asio::io_context& io, std::uint16_t port) {
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  tcp::acceptor acceptor(io);
  boost::system::error_code error;
  acceptor.open(endpoint.protocol(), error);
  if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                             error.message());
  }
  return acceptor;
}

}  // namespace

struct Simulator::Impl {
  explicit Impl(SimOptions options)
      : tls((check_options(options), make_tls_context(options))),
        replayed(replayed_feed(options)),
        context(std::move(options), tls ? &*tls : nullptr, replayed.get()),
        acceptor(listening_acceptor(io, context.options.port)),
        port(acceptor.local_endpoint().port()),
        quic(context.options.quic.port ? std::make_unique<QuicEndpoint>(io, context) : nullptr) {
    close_on_exec(acceptor);
    asio::co_spawn(io, accept_loop(), asio::detached);
    if (context.options.disconnect_interval.count() > 0)
      asio::co_spawn(io, disconnect_loop(), asio::detached);
    thread = std::thread([this] { io.run(); });
  }

  asio::awaitable<void> accept_loop() {
    while (true) {
      auto [error, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
      if (!acceptor.is_open() || context.stopping) co_return;
      if (error) continue;
      close_on_exec(socket);
      ++context.log.connections;
      start_session(context, std::move(socket));
    }
  }

  // Ends the open connections of one transport every interval, taking turns, so
  // that clients of both see their connection drop while the other keeps going.
  asio::awaitable<void> disconnect_loop() {
    bool websocket_turn = true;
    while (true) {
      disconnect_timer.expires_after(context.options.disconnect_interval);
      auto [error] = co_await disconnect_timer.async_wait(asio::as_tuple(asio::use_awaitable));
      if (error || context.stopping) co_return;
      if (websocket_turn) {
        // abort() never ends a session on the spot, so the set stays as it is meanwhile.
        for (SessionBase* session : context.sessions) session->abort();
      } else if (quic) {
        quic->disconnect_all(context.options.quic.close_error_code, "forced disconnect");
      }
      websocket_turn = !websocket_turn;
    }
  }

  void stop() {
    if (stopped.exchange(true)) return;
    asio::post(io, [this] {
      context.stopping = true;
      acceptor.close();
      disconnect_timer.cancel();
      // abort() never ends a session on the spot, so the set stays as it is meanwhile.
      for (SessionBase* session : context.sessions) session->abort();
      if (quic) quic->stop();
    });
    // The thread returns once every session's coroutine has finished.
    thread.join();
  }

  // Declared before the io_context: sessions still held by pending handlers
  // unregister themselves from the context while the io_context is destroyed.
  std::optional<asio::ssl::context> tls;
  const std::unique_ptr<FeedSource> replayed;  // null unless a recording is served
  ServerContext context;
  asio::io_context io;
  tcp::acceptor acceptor;
  const std::uint16_t port;
  const std::unique_ptr<QuicEndpoint> quic;  // null unless QUIC is served
  asio::steady_timer disconnect_timer{io};
  std::atomic<bool> stopped{false};
  std::thread thread;
};

Simulator::Simulator(SimOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Simulator::~Simulator() {
  // Stopping joins the server's thread, which can throw; a destructor must not,
  // and by then nobody is left to tell.
  try {
    stop();
  } catch (...) {
  }
}

void Simulator::stop() { impl_->stop(); }

std::uint16_t Simulator::port() const { return impl_->port; }

std::string Simulator::url() const {
  return std::string(impl_->tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port()) +
         std::string(kFeedPath);
}

std::uint64_t Simulator::connections_accepted() const {
  return impl_->context.log.connections.load();
}

std::uint64_t Simulator::sessions_accepted() const { return impl_->context.log.accepted.load(); }

std::uint64_t Simulator::handshakes_refused() const { return impl_->context.log.refused.load(); }

std::uint64_t Simulator::rows_sent() const { return impl_->context.log.rows_sent.load(); }

std::vector<std::string> Simulator::request_targets() const {
  const std::lock_guard lock(impl_->context.log.mutex);
  return impl_->context.log.targets;
}

std::uint16_t Simulator::quic_port() const { return impl_->quic ? impl_->quic->local().port() : 0; }

std::string Simulator::quic_url() const {
  if (!impl_->quic) return {};
  const auto& local = impl_->quic->local();
  const std::string address = local.address().to_string();
  const std::string host = local.address().is_v6() ? "[" + address + "]" : address;
  return "quic://" + host + ":" + std::to_string(local.port());
}

std::vector<std::string> Simulator::quic_auth_lines() const {
  const std::lock_guard lock(impl_->context.quic_log.mutex);
  return impl_->context.quic_log.auth_lines;
}

std::uint64_t Simulator::quic_sessions_accepted() const {
  return impl_->context.quic_log.accepted.load();
}

std::uint64_t Simulator::quic_auth_refused() const {
  return impl_->context.quic_log.refused.load();
}

std::uint64_t Simulator::quic_connections() const {
  return impl_->context.quic_log.connections.load();
}

std::uint64_t Simulator::quic_handshakes() const {
  return impl_->context.quic_log.handshakes.load();
}

std::uint64_t Simulator::quic_connections_ended() const {
  return impl_->context.quic_log.ended.load();
}

std::uint64_t Simulator::quic_rows_sent() const { return impl_->context.quic_log.rows_sent.load(); }

std::vector<std::uint16_t> Simulator::quic_client_hello_signature_schemes() const {
  const std::lock_guard lock(impl_->context.quic_log.mutex);
  return impl_->context.quic_log.client_hello_sigalgs;
}

}  // namespace tapewatch::sim
