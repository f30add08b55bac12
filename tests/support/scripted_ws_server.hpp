/*
 * Plays the server's side of a WebSocket connection on a background thread, so a test can drive a
 * real client over loopback. The constructor binds a port and starts the thread; accept_loop()
 * then spawns one serve() coroutine per connection. serve() reads the handshake request, logs it,
 * and either refuses it or upgrades the socket and walks the script. The test gets the address
 * from url() and the log from requests(), which shares a mutex with serve().
 */
#pragma once

// A small WebSocket server on 127.0.0.1 that plays a fixed script to every client,
// for testing the client's handling of each message kind, closes and drops.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tapewatch::test {

// One action of the script. Close and Drop end the connection, so steps after them are not played.
// Drop ignores the payload; a ping payload is limited to 125 bytes and a close reason to 123, as
// control frames are.
struct WsStep {
  enum Kind { Text, Binary, Ping, Close, Drop };
  Kind kind;
  std::string payload;  // message, ping payload or close reason
};

class ScriptedWsServer {
 public:
  // `refuse_status` other than 0 answers every handshake with that HTTP status.
  explicit ScriptedWsServer(std::vector<WsStep> script, unsigned refuse_status = 0)
      : script_(std::move(script)), refuse_status_(refuse_status) {
    namespace asio = boost::asio;
    acceptor_.open(asio::ip::tcp::v4());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    // Port 0 lets the system pick a free one, which port() reads back.
    acceptor_.bind({asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    // Spawned before the thread starts: run() returns at once when it has no work.
    asio::co_spawn(io_, accept_loop(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~ScriptedWsServer() {
    // Makes run() return even while clients are still connected; without it join() would wait on
    // the accept loop.
    io_.stop();
    thread_.join();
  }
  ScriptedWsServer(const ScriptedWsServer&) = delete;
  ScriptedWsServer& operator=(const ScriptedWsServer&) = delete;

  unsigned short port() const { return acceptor_.local_endpoint().port(); }
  std::string url(const std::string& target = "/api/ws/scanner") const {
    return "ws://127.0.0.1:" + std::to_string(port()) + target;
  }

  struct Request {
    std::string target;
    std::vector<std::string> header_names;
    // Taken once the request was read whole, on a clock fit for measuring the time between
    // attempts.
    std::chrono::steady_clock::time_point at;
  };
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  boost::asio::awaitable<void> accept_loop() {
    namespace asio = boost::asio;
    while (true) {
      boost::system::error_code ec;
      asio::ip::tcp::socket socket =
          co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      // Served apart from this loop, so a client that stays connected doesn't hold up the next.
      asio::co_spawn(io_, serve(std::move(socket)), asio::detached);
    }
  }

  boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket socket) {
    namespace asio = boost::asio;
    namespace beast = boost::beast;
    namespace http = beast::http;
    namespace websocket = beast::websocket;
    boost::system::error_code ec;
    // Every await with this token overwrites `ec` instead of throwing.
    auto token = asio::redirect_error(asio::use_awaitable, ec);
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    co_await http::async_read(socket, buffer, request, token);
    if (ec) co_return;
    {
      // Logged before the refusal, so refused handshakes count too. The block releases the lock
      // before the coroutine can suspend.
      Request seen{std::string(request.target()), {}, std::chrono::steady_clock::now()};
      for (const auto& field : request) seen.header_names.emplace_back(field.name_string());
      std::lock_guard lock(mutex_);
      requests_.push_back(std::move(seen));
    }
    if (refuse_status_ != 0) {
      http::response<http::string_body> refusal{static_cast<http::status>(refuse_status_),
                                                request.version()};
      refusal.body() = "refused";
      refusal.prepare_payload();
      co_await http::async_write(socket, refusal, token);
      co_return;
    }
    websocket::stream<beast::tcp_stream> ws(std::move(socket));
    // Takes the request already read, since its bytes are gone from the socket.
    co_await ws.async_accept(request, token);
    if (ec) co_return;
    for (const WsStep& step : script_) {
      switch (step.kind) {
        case WsStep::Text:
        case WsStep::Binary:
          ws.text(step.kind == WsStep::Text);
          co_await ws.async_write(asio::buffer(step.payload), token);
          break;
        case WsStep::Ping:
          co_await ws.async_ping(websocket::ping_data(step.payload.c_str()), token);
          break;
        case WsStep::Close:
          co_await ws.async_close(
              websocket::close_reason(websocket::close_code::normal, step.payload.c_str()), token);
          co_return;
        case WsStep::Drop:
          // Closes TCP with no close frame, so the client sees the connection break.
          beast::get_lowest_layer(ws).socket().close();
          co_return;
      }
      if (ec) co_return;
    }
    // Script done: keep reading (and answering control frames) until the client goes.
    beast::flat_buffer ignored;
    while (!ec) co_await ws.async_read(ignored, token);
  }

  std::vector<WsStep> script_;
  unsigned refuse_status_;
  // Declared before the acceptor, which is built on it.
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_{io_};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
};

}  // namespace tapewatch::test
