// Updates the client applies end to end from the simulator over loopback, against
// a bare Beast read loop (reading and discarding) on the same flood in the same run.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/app_feed_sink.hpp"
#include "harness/flood.hpp"
#include "harness/market.hpp"
#include "scanner-sim/simulator.hpp"
#include "state/app.hpp"
#include "transport/ws_client.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kUpdates = 100'000;

// Reads every message of one connection and throws it away.
asio::awaitable<void> bare_read_loop(std::uint16_t port) {
  auto executor = co_await asio::this_coro::executor;
  asio::ip::tcp::resolver resolver(executor);
  beast::websocket::stream<beast::tcp_stream> ws(executor);
  const auto addresses =
      co_await resolver.async_resolve("127.0.0.1", std::to_string(port), asio::use_awaitable);
  co_await beast::get_lowest_layer(ws).async_connect(addresses, asio::use_awaitable);
  co_await ws.async_handshake("127.0.0.1", "/api/ws/scanner", asio::use_awaitable);
  beast::flat_buffer buffer;
  boost::system::error_code ec;
  while (!ec) {
    // A close or a failed read lands in ec instead of being thrown, so the end of the flood leaves
    // the loop and lets the coroutine return normally.
    co_await ws.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
    // async_read appends to the buffer, so without this the messages would pile up in memory
    // instead of being thrown away.
    buffer.consume(buffer.size());
  }
}

// Wall time of the work that `start` queues on a fresh context. Spawning only queues the
// coroutine, and nothing runs before io.run(), so the clock covers connecting and the handshake as
// well as the flood. run() returns once no work is left, which means the connection has to end by
// itself.
template <typename Start>
double seconds_for(Start&& start) {
  asio::io_context io;
  start(io);
  const auto begin = Clock::now();
  io.run();
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

}  // namespace

int main() {
  const tapewatch::sim::SimOptions options = tapewatch::bench::flood_options(kUpdates);
  // One simulator serves both sides in every round; the flood is counted per connection, so each
  // run gets its own kUpdates.
  tapewatch::sim::Simulator simulator(options);
  const std::string url = simulator.url();

  std::vector<double> client_times;
  std::vector<double> bare_times;
  std::size_t rows = 0;
  for (int round = 0; round < 3; ++round) {
    bare_times.push_back(seconds_for([&](asio::io_context& io) {
      asio::co_spawn(io, bare_read_loop(simulator.port()), asio::detached);
    }));
    // The program's own sink: every message decoded and applied to an App.
    const tapewatch::AppHandle app = tapewatch::make_shared_app(50);
    // App and sink are new each round and outlive the coroutine that uses them, because
    // seconds_for returns only after io.run() has.
    tapewatch::AppFeedSink sink(app);
    client_times.push_back(seconds_for([&](asio::io_context& io) {
      asio::co_spawn(io, tapewatch::ws_connect_and_consume(url, sink, ""), asio::detached);
    }));
    rows = app->app.symbols.size();
  }
  const double client_rate = static_cast<double>(kUpdates) / tapewatch::bench::median(client_times);
  const double bare_rate = static_cast<double>(kUpdates) / tapewatch::bench::median(bare_times);
  // Equal to the bare median time over the client's: 0.4 s bare against 0.5 s for the client
  // prints 0.800.
  std::printf("ingest_vs_bare_receive: %.3f\n", client_rate / bare_rate);
  std::printf("ingest_updates_per_s: %.0f\n", client_rate);
  std::printf("bare_receive_messages_per_s: %.0f\n", bare_rate);
  // Fails the run unless the last round's App ended with the whole market.
  return rows == options.symbols ? 0 : 1;
}
