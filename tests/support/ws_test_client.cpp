/*
 * Wraps asynchronous Beast WebSocket operations in blocking calls. connect() creates a plain or
 * TLS stream and read() uses whichever is there; both hand a coroutine to Impl::run(), which
 * drives the io_context on the calling thread until the coroutine ends or time runs out. Nothing
 * proceeds between calls, so pings are noticed only while a call is running. Network errors come
 * back as fields of the result, not as exceptions.
 */
#include "support/ws_test_client.hpp"

#include <future>
#include <variant>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace tapewatch::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<asio::ssl::stream<beast::tcp_stream>>;

// make_address only parses the text, IPv4 or IPv6; no name is looked up.
bool is_ip_address(const std::string& host) {
  boost::system::error_code error;
  asio::ip::make_address(host, error);
  return !error;
}

}  // namespace

struct WsTestClient::Impl {
  // Declared first and so destroyed last, after the streams that use it.
  asio::io_context io;
  asio::ssl::context tls_context{asio::ssl::context::tls_client};
  // Holds monostate until the first connect().
  std::variant<std::monostate, PlainWs, TlsWs> ws;
  beast::flat_buffer buffer;
  std::vector<std::string> pings;
  bool timed_out = false;

  // Runs one operation to its end or its timeout; on timeout the socket is
  // closed, which ends the operation with an error.
  template <typename Result, typename Coroutine>
  Result run(Coroutine coroutine, std::chrono::milliseconds timeout) {
    // An io_context that ran out of work stays stopped, and run_for would return at once without
    // this.
    io.restart();
    timed_out = false;
    auto future = asio::co_spawn(io, std::move(coroutine), asio::use_future);
    io.run_for(timeout);
    // A wait of zero only asks whether the coroutine has finished.
    if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      std::visit(
          [](auto& stream) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(stream)>, std::monostate>) {
              beast::get_lowest_layer(stream).close();
            }
          },
          ws);
      timed_out = true;
      io.restart();
      // Lets the coroutine see the error from the closed socket and finish, so that get() below
      // has a result and the stream is no longer in use.
      io.run();
    }
    return future.get();
  }

  // Goes through TCP, TLS if used, and the WebSocket upgrade in turn, returning at the first
  // failure with the stage's name in front of the error. The stream is held by reference and must
  // outlive the coroutine.
  template <typename Ws>
  asio::awaitable<ConnectResult> handshake(Ws& stream, std::uint16_t port, std::string target,
                                           std::optional<ClientTls> tls) {
    ConnectResult result;
    stream.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      if (kind == websocket::frame_type::ping) pings.emplace_back(payload);
    });
    auto& tcp_layer = beast::get_lowest_layer(stream);
    auto [connect_error] = co_await tcp_layer.async_connect(
        tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port),
        asio::as_tuple(asio::use_awaitable));
    if (connect_error) {
      result.error = "connect: " + connect_error.message();
      co_return result;
    }
    if constexpr (std::is_same_v<Ws, TlsWs>) {
      SSL* ssl = stream.next_layer().native_handle();
      X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
      // The expected name must be set before the handshake, which checks it. Addresses and host
      // names are matched against different certificate entries, and SNI carries host names only.
      if (is_ip_address(tls->host)) {
        X509_VERIFY_PARAM_set1_ip_asc(param, tls->host.c_str());
      } else {
        X509_VERIFY_PARAM_set1_host(param, tls->host.c_str(), 0);
        SSL_set_tlsext_host_name(ssl, tls->host.c_str());
      }
      auto [tls_error] = co_await stream.next_layer().async_handshake(
          asio::ssl::stream_base::client, asio::as_tuple(asio::use_awaitable));
      // Read before the error check, so a rejected certificate still reports its reason.
      result.tls_verify_result = SSL_get_verify_result(ssl);
      if (tls_error) {
        result.error = "tls: " + tls_error.message();
        co_return result;
      }
    }
    websocket::response_type response;
    auto [ws_error] = co_await stream.async_handshake(response, "127.0.0.1:" + std::to_string(port),
                                                      target, asio::as_tuple(asio::use_awaitable));
    // Also taken before the error check, so a refused upgrade still shows the server's HTTP
    // status.
    result.http_status = response.result_int();
    if (ws_error) {
      result.error = "websocket: " + ws_error.message();
      co_return result;
    }
    result.upgraded = true;
    co_return result;
  }

  template <typename Ws>
  asio::awaitable<Received> read_one(Ws& stream) {
    Received received;
    // async_read appends, so an uncleared buffer would put the previous message in front of this
    // one.
    buffer.clear();
    auto [error, size] = co_await stream.async_read(buffer, asio::as_tuple(asio::use_awaitable));
    if (error == websocket::error::closed) {
      received.kind = Received::Kind::closed;
      received.payload = std::string(stream.reason().reason.data(), stream.reason().reason.size());
    } else if (error) {
      received.kind = Received::Kind::failed;
      received.error = error.message();
    } else {
      received.kind = stream.got_binary() ? Received::Kind::binary : Received::Kind::text;
      received.payload = beast::buffers_to_string(buffer.data());
    }
    co_return received;
  }
};

WsTestClient::WsTestClient() : impl_(std::make_unique<Impl>()) {}

// Defaulted here because unique_ptr can destroy Impl only where the type is complete.
WsTestClient::~WsTestClient() = default;

ConnectResult WsTestClient::connect(std::uint16_t port, const std::string& target,
                                    const std::optional<ClientTls>& tls,
                                    std::chrono::milliseconds timeout) {
  Impl& impl = *impl_;
  if (tls) {
    impl.tls_context.set_verify_mode(asio::ssl::verify_peer);
    // Roots add up in the context: a later TLS connect() on this client still trusts the earlier
    // ones.
    impl.tls_context.add_certificate_authority(asio::buffer(tls->ca_pem));
    // The new stream takes its verify mode from the context, so that is set first. emplace also
    // destroys any earlier stream.
    auto& stream = impl.ws.emplace<TlsWs>(impl.io, impl.tls_context);
    auto result = impl.run<ConnectResult>(impl.handshake(stream, port, target, tls), timeout);
    // Replaces the error that closing the socket caused, so callers see the real reason.
    if (impl.timed_out) result.error = "timed out";
    return result;
  }
  auto& stream = impl.ws.emplace<PlainWs>(impl.io);
  auto result = impl.run<ConnectResult>(impl.handshake(stream, port, target, tls), timeout);
  if (impl.timed_out) result.error = "timed out";
  return result;
}

Received WsTestClient::read(std::chrono::milliseconds timeout) {
  Impl& impl = *impl_;
  // This result stands when neither stream type is present, that is, before any connect().
  Received received{Received::Kind::failed, {}, "not connected"};
  if (auto* plain = std::get_if<PlainWs>(&impl.ws))
    received = impl.run<Received>(impl.read_one(*plain), timeout);
  if (auto* secure = std::get_if<TlsWs>(&impl.ws))
    received = impl.run<Received>(impl.read_one(*secure), timeout);
  if (impl.timed_out) received.error = "timed out";
  return received;
}

std::vector<std::string> WsTestClient::pings() const { return impl_->pings; }

}  // namespace tapewatch::test
