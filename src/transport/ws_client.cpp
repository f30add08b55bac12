#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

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

#include "transport/tls_settings.hpp"
#include "transport/ws_client.hpp"
#include "wire/connection_url.hpp"
#include "wire/ws_url.hpp"

namespace tapewatch {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using boost::system::error_code;
using tcp = asio::ip::tcp;

// How far an attempt came and what the server told it, for saying why it ended.
struct WsNotes {
  enum class Stage { url, resolve, connect, tls, handshake, receiving } stage = Stage::url;
  unsigned http_status = 0;  // the handshake's answer when it was no upgrade
  std::string http_reason;   // the server's own text for that status
  long verify_error = X509_V_OK;
  std::string close_reason;  // the server's close message
};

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

// The opening handshake, then the receive loop. Every message goes to the sink,
// as text where it is valid UTF-8: text and binary messages, pings and pongs
// with a payload; and the reason of a close message.
template <typename Stream>
asio::awaitable<error_code> handshake_and_consume(websocket::stream<Stream>& ws,
                                                  const WsEndpoint& endpoint, FeedSink& sink,
                                                  std::chrono::steady_clock::duration idle_timeout,
                                                  std::size_t max_message_bytes, WsNotes& notes) {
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
  ws.control_callback([&sink](websocket::frame_type kind, beast::string_view payload) {
    // An empty ping or pong only keeps the connection alive: counting it would hide
    // a feed that has gone quiet.
    if (kind == websocket::frame_type::close || payload.empty()) return;
    hand_on(sink, payload);
  });

  error_code ec;
  notes.stage = WsNotes::Stage::handshake;
  websocket::response_type response;
  co_await ws.async_handshake(response, host_header(endpoint), endpoint.target,
                              asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    if (response.result_int() != 0 && response.result_int() != 101) {
      notes.http_status = response.result_int();
      notes.http_reason = std::string(response.reason());
    }
    co_return ec;
  }
  notes.stage = WsNotes::Stage::receiving;
  sink.connected(true);

  // One read is always outstanding: Beast answers pings and completes a close
  // that the server starts only from inside a read.
  beast::flat_buffer buffer;
  while (true) {
    co_await ws.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
    if (ec == websocket::error::closed) {
      notes.close_reason = std::string(ws.reason().reason);
      sink.close_reason(ws.reason().reason);
      co_return ec;
    }
    if (ec) co_return ec;
    const std::string_view text(static_cast<const char*>(buffer.data().data()), buffer.size());
    hand_on(sink, text, ws.got_text());  // Beast has checked a text message already
    buffer.consume(buffer.size());
    if (buffer.capacity() > kKeptWsBufferBytes) buffer.shrink_to_fit();
  }
}

asio::awaitable<error_code> connect_resolved(const WsEndpoint& endpoint,
                                             const tcp::resolver::results_type& addresses,
                                             FeedSink& sink, std::string_view roots_pem,
                                             std::chrono::steady_clock::duration idle_timeout,
                                             std::size_t max_message_bytes, WsNotes& notes) {
  const auto executor = co_await asio::this_coro::executor;
  error_code ec;
  notes.stage = WsNotes::Stage::connect;
  if (!endpoint.tls) {
    websocket::stream<beast::tcp_stream> ws(executor);
    // Each resolved address in turn, all within one deadline; the first that
    // accepts is used.
    beast::get_lowest_layer(ws).expires_after(idle_timeout);
    co_await beast::get_lowest_layer(ws).async_connect(
        addresses, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return ec;
    co_return co_await handshake_and_consume(ws, endpoint, sink, idle_timeout, max_message_bytes,
                                             notes);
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
  // A name that does not match leaves OpenSSL's own error unset: say which it was,
  // so the attempt can tell the user.
  tls.set_verify_callback([check = ssl::host_name_verification(endpoint.host)](
                              bool preverified, ssl::verify_context& verify) mutable {
    const bool ok = check(preverified, verify);
    X509_STORE_CTX* store = verify.native_handle();
    if (!ok && X509_STORE_CTX_get_error(store) == X509_V_OK) {
      X509_STORE_CTX_set_error(store, X509_V_ERR_HOSTNAME_MISMATCH);
    }
    return ok;
  });

  beast::get_lowest_layer(ws).expires_after(idle_timeout);
  co_await beast::get_lowest_layer(ws).async_connect(addresses,
                                                     asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return ec;
  notes.stage = WsNotes::Stage::tls;
  beast::get_lowest_layer(ws).expires_after(idle_timeout);
  co_await tls.async_handshake(ssl::stream_base::client,
                               asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    notes.verify_error = SSL_get_verify_result(tls.native_handle());
    co_return ec;
  }
  co_return co_await handshake_and_consume(ws, endpoint, sink, idle_timeout, max_message_bytes,
                                           notes);
}

asio::awaitable<error_code> connect_and_consume(const std::optional<WsEndpoint>& endpoint,
                                                FeedSink& sink, std::string_view roots_pem,
                                                std::chrono::steady_clock::duration idle_timeout,
                                                std::size_t max_message_bytes, WsNotes& notes) {
  if (!endpoint) co_return asio::error::invalid_argument;
  notes.stage = WsNotes::Stage::resolve;
  error_code ec;
  tcp::resolver resolver(co_await asio::this_coro::executor);
  const tcp::resolver::results_type addresses = co_await resolver.async_resolve(
      endpoint->host, endpoint->port, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return ec;
  if (addresses.empty()) co_return asio::error::host_not_found;
  co_return co_await connect_resolved(*endpoint, addresses, sink, roots_pem, idle_timeout,
                                      max_message_bytes, notes);
}

// A certificate's fault in a few words.
std::string certificate_fault(long verify_error) {
  switch (verify_error) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      return "self-signed";
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return "expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "not valid yet";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return "made out for another host";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return "unknown issuer";
    default:
      return X509_verify_cert_error_string(verify_error);
  }
}

bool timed_out(const error_code& ec) {
  return ec == beast::error::timeout || ec == asio::error::timed_out;
}

AttemptEnd describe(const error_code& ec, const WsNotes& notes, std::string_view feed_url,
                    bool has_key) {
  using Kind = AttemptEndKind;
  using Stage = WsNotes::Stage;
  switch (notes.stage) {
    case Stage::url:
      return {Kind::bad_url, "not a WebSocket URL: " + mask_api_key(feed_url)};
    case Stage::resolve:
      if (ec == asio::error::host_not_found || ec == asio::error::host_not_found_try_again) {
        return {Kind::no_such_host, "no such host"};
      }
      return {Kind::failed, "looking up the host failed: " + ec.message()};
    case Stage::connect:
      if (ec == asio::error::connection_refused) return {Kind::refused, "connection refused"};
      if (timed_out(ec)) return {Kind::no_reply, "no reply from the service (timed out)"};
      return {Kind::failed, "could not connect: " + ec.message()};
    case Stage::tls:
      if (notes.verify_error != X509_V_OK) {
        return {Kind::untrusted,
                "certificate not trusted: " + certificate_fault(notes.verify_error)};
      }
      if (timed_out(ec)) return {Kind::no_reply, "no reply to the TLS handshake (timed out)"};
      return {Kind::tls_failed, "TLS handshake failed: " + ec.message()};
    case Stage::handshake: {
      if (notes.http_status != 0) {
        const std::string status = "(HTTP " + std::to_string(notes.http_status) +
                                   (notes.http_reason.empty() ? "" : " " + notes.http_reason) + ")";
        if (notes.http_status == 401 || notes.http_status == 403) {
          return {Kind::key_refused, has_key ? "the service refused the API key " + status
                                             : "the service wants an API key " + status};
        }
        if (notes.http_status == 404) return {Kind::rejected, "no feed at this path " + status};
        return {Kind::rejected, "the service declined the WebSocket " + status};
      }
      if (timed_out(ec))
        return {Kind::no_reply, "no answer to the WebSocket handshake (timed out)"};
      return {Kind::rejected, "WebSocket handshake failed: " + ec.message()};
    }
    case Stage::receiving:
      break;
  }
  if (ec == websocket::error::closed) {
    return {Kind::closed, notes.close_reason.empty()
                              ? "the service closed the feed"
                              : "the service closed the feed: " + notes.close_reason};
  }
  if (ec == beast::error::timeout) return {Kind::closed, "the service went silent (timed out)"};
  if (ec == websocket::error::message_too_big || ec == websocket::error::buffer_overflow) {
    return {Kind::closed, "a message was over the size limit"};
  }
  if (ec == asio::error::eof || ec == beast::http::error::end_of_stream) {
    return {Kind::closed, "the service ended the connection"};
  }
  return {Kind::closed, "connection lost: " + ec.message()};
}

}  // namespace

asio::awaitable<error_code> ws_connect_and_consume(const std::string& connection_url,
                                                   FeedSink& sink, std::string_view roots_pem,
                                                   std::chrono::steady_clock::duration idle_timeout,
                                                   std::size_t max_message_bytes) {
  WsNotes notes;
  co_return co_await connect_and_consume(parse_ws_url(connection_url), sink, roots_pem,
                                         idle_timeout, max_message_bytes, notes);
}

asio::awaitable<AttemptEnd> ws_attempt(const std::string& connection_url, std::string_view feed_url,
                                       bool has_key, FeedSink& sink, std::string_view roots_pem,
                                       std::chrono::steady_clock::duration idle_timeout,
                                       std::size_t max_message_bytes) {
  WsNotes notes;
  const error_code ec = co_await connect_and_consume(parse_ws_url(connection_url), sink, roots_pem,
                                                     idle_timeout, max_message_bytes, notes);
  co_return describe(ec, notes, feed_url, has_key);
}

asio::awaitable<error_code> ws_connect_resolved(const WsEndpoint& endpoint,
                                                const tcp::resolver::results_type& addresses,
                                                FeedSink& sink, std::string_view roots_pem,
                                                std::chrono::steady_clock::duration idle_timeout,
                                                std::size_t max_message_bytes) {
  WsNotes notes;
  co_return co_await connect_resolved(endpoint, addresses, sink, roots_pem, idle_timeout,
                                      max_message_bytes, notes);
}

}  // namespace tapewatch
