#include <openssl/ssl.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "state/apply.hpp"
#include "transport/tls_settings.hpp"
#include "transport/ws_client.hpp"
#include "wire/utf8.hpp"
#include "wire/ws_url.hpp"

namespace tapewatch {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using boost::system::error_code;
using tcp = asio::ip::tcp;

bool is_ip_address(const std::string& host) {
  error_code ec;
  (void)asio::ip::make_address(host, ec);
  return !ec;
}

// The Host header: the host as the URL wrote it (brackets back on an IPv6
// literal), with the port when it is not the scheme's default.
std::string host_header(const WsEndpoint& endpoint) {
  std::string host =
      endpoint.host.find(':') != std::string::npos ? "[" + endpoint.host + "]" : endpoint.host;
  if (endpoint.port != (endpoint.tls ? "443" : "80")) host += ":" + endpoint.port;
  return host;
}

// The opening handshake, then the receive loop. Every message kind that yields
// text reaches apply_ws_message: text, and binary, ping or pong payloads that
// are valid UTF-8, and the reason of a close message.
template <typename Stream>
asio::awaitable<error_code> handshake_and_consume(websocket::stream<Stream>& ws,
                                                  const WsEndpoint& endpoint, SharedApp& shared,
                                                  std::chrono::steady_clock::duration idle_timeout,
                                                  std::size_t max_message_bytes) {
  // From here the WebSocket layer keeps the time: a handshake that takes too
  // long fails, and a quiet connection is pinged after half the idle time and
  // ends when nothing at all arrives in the other half. The TCP deadline would
  // cut a healthy quiet connection, so it is lifted.
  beast::get_lowest_layer(ws).expires_never();
  ws.set_option(websocket::stream_base::timeout{idle_timeout, idle_timeout, true});
  ws.read_message_max(max_message_bytes);
  // Only the handshake's standard headers: Beast would add a User-Agent.
  ws.set_option(websocket::stream_base::decorator(
      [](websocket::request_type& request) { request.erase(beast::http::field::user_agent); }));
  // The connection's own decoder: its buffers go when the connection does, and
  // the stream's callback, which outlives this frame, forgets it first.
  FeedDecoder decoder;
  struct ForgetCallback {
    websocket::stream<Stream>& ws;
    ~ForgetCallback() { ws.control_callback(); }
  } forget_callback{ws};
  ws.control_callback([&shared, &decoder](websocket::frame_type kind, beast::string_view payload) {
    if (kind != websocket::frame_type::close && valid_utf8(payload)) {
      apply_ws_message(shared, decoder, payload);
    }
  });

  error_code ec;
  co_await ws.async_handshake(host_header(endpoint), endpoint.target,
                              asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return ec;
  set_connected(shared, true);

  // One read is always outstanding: Beast answers pings and completes a close
  // that the server starts only from inside a read.
  beast::flat_buffer buffer;
  while (true) {
    co_await ws.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
    if (ec == websocket::error::closed) {
      apply_ws_message(shared, decoder, ws.reason().reason);
      co_return ec;
    }
    if (ec) co_return ec;
    const std::string_view text(static_cast<const char*>(buffer.data().data()), buffer.size());
    if (ws.got_text() || valid_utf8(text)) apply_ws_message(shared, decoder, text);
    buffer.consume(buffer.size());
    if (buffer.capacity() > kKeptWsBufferBytes) buffer.shrink_to_fit();
  }
}

}  // namespace

asio::awaitable<error_code> ws_connect_and_consume(const std::string& connection_url,
                                                   SharedApp& shared, std::string_view roots_pem,
                                                   std::chrono::steady_clock::duration idle_timeout,
                                                   std::size_t max_message_bytes) {
  const std::optional<WsEndpoint> endpoint = parse_ws_url(connection_url);
  if (!endpoint) co_return asio::error::invalid_argument;

  error_code ec;
  tcp::resolver resolver(co_await asio::this_coro::executor);
  const tcp::resolver::results_type addresses = co_await resolver.async_resolve(
      endpoint->host, endpoint->port, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return ec;
  if (addresses.empty()) co_return asio::error::host_not_found;
  co_return co_await ws_connect_resolved(*endpoint, addresses, shared, roots_pem, idle_timeout,
                                         max_message_bytes);
}

asio::awaitable<error_code> ws_connect_resolved(const WsEndpoint& endpoint,
                                                const tcp::resolver::results_type& addresses,
                                                SharedApp& shared, std::string_view roots_pem,
                                                std::chrono::steady_clock::duration idle_timeout,
                                                std::size_t max_message_bytes) {
  const auto executor = co_await asio::this_coro::executor;
  error_code ec;
  if (!endpoint.tls) {
    websocket::stream<beast::tcp_stream> ws(executor);
    // Each resolved address in turn, all within one deadline; the first that
    // accepts is used.
    beast::get_lowest_layer(ws).expires_after(idle_timeout);
    co_await beast::get_lowest_layer(ws).async_connect(
        addresses, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return ec;
    co_return co_await handshake_and_consume(ws, endpoint, shared, idle_timeout, max_message_bytes);
  }

  // A fresh TLS configuration for every attempt; nothing is resumed.
  std::optional<ssl::context> context = make_ws_tls_context(roots_pem, ec);
  if (!context) co_return ec;
  websocket::stream<ssl::stream<beast::tcp_stream>> ws(executor, *context);
  ssl::stream<beast::tcp_stream>& tls = ws.next_layer();
  // Server name indication carries names only; an address is still verified.
  if (!is_ip_address(endpoint.host) &&
      SSL_set_tlsext_host_name(tls.native_handle(), endpoint.host.c_str()) != 1) {
    co_return asio::error::invalid_argument;
  }
  tls.set_verify_callback(ssl::host_name_verification(endpoint.host));

  beast::get_lowest_layer(ws).expires_after(idle_timeout);
  co_await beast::get_lowest_layer(ws).async_connect(addresses,
                                                     asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return ec;
  beast::get_lowest_layer(ws).expires_after(idle_timeout);
  co_await tls.async_handshake(ssl::stream_base::client,
                               asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return ec;
  co_return co_await handshake_and_consume(ws, endpoint, shared, idle_timeout, max_message_bytes);
}

}  // namespace tapewatch
