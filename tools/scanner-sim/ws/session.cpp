#include "scanner-sim/ws/session.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "scanner-sim/market/feed_script.hpp"
#include "scanner-sim/ws/admission.hpp"

namespace tapewatch::sim {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using Clock = FeedSchedule::Clock;

constexpr auto kHandshakeTimeout = std::chrono::seconds(30);
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
// No WebSocket frame starts like this: reserved bits set and an opcode that does not exist.
constexpr std::string_view kGarbage = "\xF3\xFF not a WebSocket frame";

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<asio::ssl::stream<beast::tcp_stream>>;

template <typename Ws>
class Session final : public SessionBase, public FeedSink {
 public:
  static constexpr bool kTls = std::is_same_v<Ws, TlsWs>;

  template <typename... StreamArgs>
  explicit Session(ServerContext& context, StreamArgs&&... stream_args)
      : context_(context),
        faults_(context.options.faults),
        ws_(std::forward<StreamArgs>(stream_args)...),
        timer_(ws_.get_executor()) {
    context_.sessions.insert(this);
  }
  ~Session() override { context_.sessions.erase(this); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void abort() override {
    ending_ = true;
    beast::get_lowest_layer(ws_).close();
    timer_.cancel();
  }

  // Takes the session by value so that it lives as long as the coroutine.
  static asio::awaitable<void> run(std::shared_ptr<Session> self) {
    try {
      // GCC 12 miscompiles co_await inside conditions, so results go through locals and flags.
      const bool admitted = co_await self->admit();
      if (admitted) {
        ++self->context_.log.accepted;
        asio::co_spawn(self->ws_.get_executor(), discard_incoming(self), asio::detached);
        co_await self->context_.feed.run(*self);
      }
    } catch (const boost::system::system_error&) {
      // The peer went away, the handshake failed, or the server is stopping.
    }
    beast::get_lowest_layer(self->ws_).close();
  }

 private:
  // TLS, then the HTTP request: an upgrade on the feed path with the right key,
  // or an HTTP error. Returns whether the WebSocket is open.
  asio::awaitable<bool> admit() {
    auto& tcp = beast::get_lowest_layer(ws_);
    tcp.expires_after(kHandshakeTimeout);
    if constexpr (kTls) {
      if (faults_.close_during_tls_handshake) {
        // Takes the ClientHello and hangs up before answering; run() closes the socket.
        std::array<char, 2048> hello{};
        co_await tcp.async_read_some(asio::buffer(hello), asio::use_awaitable);
        co_return false;
      }
      co_await ws_.next_layer().async_handshake(asio::ssl::stream_base::server,
                                                asio::use_awaitable);
    }

    beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    parser.body_limit(std::uint64_t{8} * 1024);
    co_await http::async_read(ws_.next_layer(), buffer, parser, asio::use_awaitable);
    const auto& request = parser.get();
    context_.log.record_target(std::string(request.target()));

    if (auto refusal =
            check_request(request.target(), websocket::is_upgrade(request), context_.options)) {
      ++context_.log.refused;
      http::response<http::string_body> response{static_cast<http::status>(refusal->status),
                                                 request.version()};
      response.set(http::field::content_type, "text/plain");
      response.keep_alive(false);
      response.body() = std::move(refusal->body);
      response.prepare_payload();
      co_await http::async_write(ws_.next_layer(), response, asio::use_awaitable);
      co_return false;
    }

    // The WebSocket layer keeps its own timeouts; the TCP one must be off.
    tcp.expires_never();
    ws_.set_option(
        websocket::stream_base::timeout{kHandshakeTimeout, websocket::stream_base::none(), false});
    ws_.read_message_max(64 * 1024);
    co_await ws_.async_accept(request, asio::use_awaitable);
    co_return true;
  }

  // Keeps a read pending so that the client's pings, pongs and close frames are
  // handled, and notices when the client leaves.
  static asio::awaitable<void> discard_incoming(std::shared_ptr<Session> self) {
    beast::flat_buffer buffer;
    while (true) {
      auto [error, size] = co_await self->ws_.async_read(buffer, use_tuple);
      if (error) break;
      buffer.consume(size);
    }
    if (self->vanished_) co_return;  // its own read was cancelled on purpose
    self->ending_ = true;
    self->timer_.cancel();
  }

  // The feed script's sink: the WebSocket faults apply here.
  asio::awaitable<bool> begin() override {
    co_await after_message();  // a fault set to 0 messages
    co_return !ending_;
  }

  asio::awaitable<bool> send(std::string text, std::size_t rows) override {
    co_await send_feed(std::move(text));
    context_.log.rows_sent += rows;
    co_return !ending_;
  }

  asio::awaitable<bool> transport_ping() override {
    if (faults_.ws_ping_payload) {
      const websocket::ping_data payload(*faults_.ws_ping_payload);
      co_await ws_.async_ping(payload, asio::use_awaitable);
    }
    co_return !ending_;
  }

  asio::awaitable<bool> sleep_until(Clock::time_point deadline) override {
    if (ending_) co_return false;
    timer_.expires_at(deadline);
    co_await timer_.async_wait(use_tuple);
    co_return !ending_;
  }

  asio::awaitable<void> finish(std::string_view reason) override {
    const websocket::close_reason close(websocket::close_code::normal, reason);
    co_await ws_.async_close(close, asio::use_awaitable);
  }

  // Sends one feed message and, when due, a junk text after it. A fault that
  // ends the connection sets ending_.
  asio::awaitable<void> send_feed(std::string text) {
    co_await write(text);
    ++feed_messages_;
    co_await after_message();
    if (ending_ || faults_.junk_every == 0 || feed_messages_ % faults_.junk_every != 0) co_return;
    co_await write(faults_.junk_text);
    co_await after_message();
  }

  asio::awaitable<void> write(const std::string& text) {
    ws_.binary(faults_.binary);
    co_await ws_.async_write(asio::buffer(text), asio::use_awaitable);
    ++messages_;
  }

  // Applies the count-based faults once `messages_` have gone out.
  asio::awaitable<void> after_message() {
    if (faults_.close_after == messages_) {
      ending_ = true;
      const websocket::close_reason reason(websocket::close_code::normal, faults_.close_reason);
      co_await ws_.async_close(reason, asio::use_awaitable);
    } else if (faults_.drop_after == messages_) {
      ending_ = true;
      beast::get_lowest_layer(ws_).close();  // no close frame, no TLS close_notify
    } else if (faults_.reset_after == messages_) {
      ending_ = true;
      boost::system::error_code ignored;
      // A zero linger time makes close() send RST instead of FIN.
      beast::get_lowest_layer(ws_).socket().set_option(asio::socket_base::linger(true, 0), ignored);
      beast::get_lowest_layer(ws_).close();
    } else if (faults_.vanish_after == messages_) {
      // The connection stays open but nothing moves: no reads, so the client's
      // pings get no pong, and no writes. Only stopping the server ends it.
      vanished_ = true;
      beast::get_lowest_layer(ws_).cancel();
      co_await wait_until_ending();
    } else if (faults_.garbage_after == messages_) {
      co_await asio::async_write(ws_.next_layer(), asio::buffer(kGarbage), asio::use_awaitable);
      co_await wait_until_ending();
    } else if (faults_.oversize_after == messages_) {
      // The client gives up on it part way, so the write may fail.
      co_await write(std::string(faults_.oversize_bytes, 'x'));
      co_await wait_until_ending();
    } else if (faults_.cut_mid_message_after == messages_) {
      ending_ = true;
      ws_.text(true);
      const std::string_view head = R"({"type":"update","symbols":[{"sym":")";
      co_await ws_.async_write_some(false, asio::buffer(head), asio::use_awaitable);
      beast::get_lowest_layer(ws_).close();
    }
  }

  // Until the client leaves or the server stops.
  asio::awaitable<void> wait_until_ending() {
    while (!ending_) {
      timer_.expires_at(Clock::time_point::max());
      co_await timer_.async_wait(use_tuple);
    }
  }

  ServerContext& context_;
  const Faults& faults_;
  Ws ws_;
  asio::steady_timer timer_;
  std::uint64_t messages_ = 0;       // data messages sent, junk included
  std::uint64_t feed_messages_ = 0;  // feed messages only
  bool ending_ = false;
  bool vanished_ = false;
};

}  // namespace

void start_session(ServerContext& context, asio::ip::tcp::socket socket) {
  if (context.stopping) return;  // accepted just before the server stopped
  const auto executor = socket.get_executor();
  if (context.tls != nullptr) {
    auto session = std::make_shared<Session<TlsWs>>(context, std::move(socket), *context.tls);
    asio::co_spawn(executor, Session<TlsWs>::run(std::move(session)), asio::detached);
  } else {
    auto session = std::make_shared<Session<PlainWs>>(context, std::move(socket));
    asio::co_spawn(executor, Session<PlainWs>::run(std::move(session)), asio::detached);
  }
}

}  // namespace tapewatch::sim
