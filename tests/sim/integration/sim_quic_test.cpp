// The QUIC client against the simulator's QUIC endpoint, on IPv4 and IPv6
// loopback, with a test CA as the client's only trusted root.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <poll.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/app_feed_sink.hpp"
#include "replay_recording.hpp"
#include "scanner-sim/simulator.hpp"
#include "support/decoded.hpp"
#include "support/eventually.hpp"
#include "support/table_rows.hpp"
#include "support/test_pki.hpp"
#include "support/ws_test_client.hpp"
#include "transport/quic_client.hpp"

namespace tapewatch {
namespace {

using test::eventually;
using test::TestPki;

// One attempt of the QUIC client on a thread of its own; how it ended, once it has.
class QuicAttempt {
 public:
  QuicAttempt(std::string url, std::string key, std::string roots) {
    boost::asio::co_spawn(io_, run(std::move(url), std::move(key), std::move(roots), sink_, *this),
                          boost::asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~QuicAttempt() {
    io_.stop();
    thread_.join();
  }
  QuicAttempt(const QuicAttempt&) = delete;
  QuicAttempt& operator=(const QuicAttempt&) = delete;

  std::size_t symbols() {
    const std::lock_guard lock(shared_->mutex);
    return shared_->app.symbols.size();
  }
  std::map<std::string, SymbolRow> rows() {
    const std::lock_guard lock(shared_->mutex);
    std::map<std::string, SymbolRow> rows;
    for (SymbolRow& row : test::all_rows(shared_->app.symbols)) rows[row.sym] = std::move(row);
    return rows;
  }
  std::optional<std::string> failure() {
    const std::lock_guard lock(mutex_);
    return failure_;
  }

 private:
  static boost::asio::awaitable<void> run(std::string url, std::string key, std::string roots,
                                          FeedSink& sink, QuicAttempt& self) {
    const QuicFailure failure = co_await quic_connect_and_consume(url, key, sink, roots);
    const std::lock_guard lock(self.mutex_);
    self.failure_ = failure.text;
  }

  AppHandle shared_ = make_shared_app(50);
  AppFeedSink sink_{shared_};
  std::mutex mutex_;
  std::optional<std::string> failure_;
  boost::asio::io_context io_;
  std::thread thread_;
};

// Carries one client's datagrams to the simulator's QUIC port and back, counting
// those the simulator sends.
class UdpRelay {
 public:
  UdpRelay(const std::string& host, std::uint16_t server_port)
      : front_(io_, {boost::asio::ip::make_address(host), 0}),
        back_(io_, {boost::asio::ip::make_address(host), 0}) {
    back_.connect({boost::asio::ip::make_address(host), server_port});
    thread_ = std::thread([this] { run(); });
  }
  ~UdpRelay() {
    stop_ = true;
    thread_.join();
  }
  UdpRelay(const UdpRelay&) = delete;
  UdpRelay& operator=(const UdpRelay&) = delete;

  std::string url() const {
    const auto address = front_.local_endpoint().address();
    const std::string host =
        address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return "quic://" + host + ":" + std::to_string(front_.local_endpoint().port());
  }
  std::uint64_t datagrams_from_server() const { return from_server_.load(); }

 private:
  void run() {
    std::vector<char> buffer(std::size_t{64} * 1024);
    boost::asio::ip::udp::endpoint client;
    boost::system::error_code ignored;
    while (!stop_) {
      std::array<pollfd, 2> ready{
          {{front_.native_handle(), POLLIN, 0}, {back_.native_handle(), POLLIN, 0}}};
      if (::poll(ready.data(), ready.size(), 20) <= 0) continue;
      if ((ready[0].revents & POLLIN) != 0) {
        const std::size_t size =
            front_.receive_from(boost::asio::buffer(buffer), client, 0, ignored);
        back_.send(boost::asio::buffer(buffer.data(), size), 0, ignored);
      }
      if ((ready[1].revents & POLLIN) != 0) {
        const std::size_t size = back_.receive(boost::asio::buffer(buffer), 0, ignored);
        ++from_server_;
        front_.send_to(boost::asio::buffer(buffer.data(), size), client, 0, ignored);
      }
    }
  }

  boost::asio::io_context io_;
  boost::asio::ip::udp::socket front_;  // the client's side
  boost::asio::ip::udp::socket back_;   // connected to the simulator
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> from_server_{0};
  std::thread thread_;
};

class SimQuic : public testing::TestWithParam<const char*> {
 protected:
  sim::SimOptions serving(const std::string& key) {
    const auto cert = pki_.issue("quic", {.ip_addresses = {"127.0.0.1", "::1"}});
    sim::SimOptions options;
    options.symbols = 20;
    options.api_key = key;
    options.tls = sim::TlsFiles{cert.chain, cert.key};
    options.quic.port = 0;
    options.quic.host = GetParam();
    return options;
  }

  TestPki pki_;
};

TEST_P(SimQuic, ClientAuthenticatesAndGetsTheRows) {
  const std::string key = R"(k"e\y)";
  sim::Simulator simulator(serving(key));
  QuicAttempt attempt(simulator.quic_url(), key, pki_.ca_pem());

  EXPECT_TRUE(eventually([&] { return attempt.symbols() == 20; }))
      << attempt.failure().value_or("");
  EXPECT_EQ(simulator.quic_auth_lines(),
            std::vector<std::string>{R"({"action":"auth","api_key":"k\"e\\y"})"});
  EXPECT_EQ(simulator.quic_handshakes(), 1u);
  EXPECT_EQ(simulator.quic_sessions_accepted(), 1u);
  const std::vector<std::uint16_t> schemes{0x0401, 0x0501, 0x0601, 0x0403, 0x0503, 0x0603,
                                           0x0804, 0x0805, 0x0806, 0x0807, 0x0808};
  EXPECT_EQ(simulator.quic_client_hello_signature_schemes(), schemes);
}

TEST_P(SimQuic, WrongKeyIsRefusedOnTheAuthStream) {
  sim::Simulator simulator(serving("right"));
  QuicAttempt attempt(simulator.quic_url(), "wrong", pki_.ca_pem());

  ASSERT_TRUE(eventually([&] { return attempt.failure().has_value(); }));
  EXPECT_EQ(*attempt.failure(),
            R"(QUIC auth failed: {"status":"error","message":"invalid api key"})");
  EXPECT_EQ(simulator.quic_auth_refused(), 1u);
  EXPECT_EQ(simulator.quic_sessions_accepted(), 0u);
  EXPECT_EQ(attempt.symbols(), 0u);
}

// Connections are told apart by their IDs; stopping closes every one of them at
// once rather than leaving the clients to their 30 s idle timeout. A client
// usually reads the CONNECTION_CLOSE, but a packet it sends after the socket has
// closed can bring back an ICMP "port unreachable" that its socket reports first.
TEST_P(SimQuic, SeveralClientsAtOnceAllClosedByStop) {
  sim::Simulator simulator(serving(""));
  std::vector<std::unique_ptr<QuicAttempt>> attempts;
  for (int i = 0; i < 3; ++i) {
    attempts.push_back(std::make_unique<QuicAttempt>(simulator.quic_url(), "", pki_.ca_pem()));
  }
  for (auto& attempt : attempts) EXPECT_TRUE(eventually([&] { return attempt->symbols() == 20; }));
  EXPECT_EQ(simulator.quic_sessions_accepted(), 3u);

  simulator.stop();
  for (auto& attempt : attempts) {
    ASSERT_TRUE(
        eventually([&] { return attempt->failure().has_value(); }, std::chrono::seconds(5)));
    const std::string failure = *attempt->failure();
    EXPECT_TRUE(failure.find("application error 0 (server stopping)") != std::string::npos ||
                failure.find("connection refused") != std::string::npos)
        << failure;
  }
}

// Forced disconnects take turns: at the first tick the WebSocket session is cut
// (no close frame) while the QUIC connection stays; the next tick closes that.
TEST_P(SimQuic, ForcedDisconnectsTakeTurnsBetweenTransports) {
  sim::SimOptions options = serving("");
  options.disconnect_interval = std::chrono::seconds(1);
  sim::Simulator simulator(options);
  test::WsTestClient websocket;
  const test::ConnectResult connected = websocket.connect(
      simulator.port(), "/api/ws/scanner?api_key=", test::ClientTls{pki_.ca_pem()});
  ASSERT_TRUE(connected.upgraded) << connected.error << " " << connected.http_status;
  QuicAttempt quic(simulator.quic_url(), "", pki_.ca_pem());
  ASSERT_TRUE(eventually([&] { return quic.symbols() == 20; }));

  test::Received received;
  do {
    received = websocket.read(std::chrono::seconds(3));
  } while (received.kind == test::Received::Kind::text);
  EXPECT_EQ(received.kind, test::Received::Kind::failed);
  EXPECT_NE(received.error, "timed out");
  EXPECT_FALSE(quic.failure().has_value()) << *quic.failure();

  ASSERT_TRUE(eventually([&] { return quic.failure().has_value(); }, std::chrono::seconds(3)));
  EXPECT_NE(quic.failure()->find("(forced disconnect)"), std::string::npos) << *quic.failure();
}

// A flood's messages, one stream each, share packets and datagrams rather than
// taking one datagram each; every one of them still arrives.
TEST_P(SimQuic, FloodPacksSeveralMessagesIntoEachDatagram) {
  constexpr std::uint64_t kUpdates = 2000;
  sim::SimOptions options = serving("");
  options.rows_per_second = 0;  // flood, then a normal close
  options.flood_count = kUpdates;
  sim::Simulator simulator(options);
  UdpRelay relay(GetParam(), simulator.quic_port());
  QuicAttempt attempt(relay.url(), "", pki_.ca_pem());

  ASSERT_TRUE(eventually([&] { return attempt.failure().has_value(); }, std::chrono::seconds(60)));
  EXPECT_NE(attempt.failure()->find("(flood complete)"), std::string::npos) << *attempt.failure();
  EXPECT_EQ(attempt.symbols(), 20u);
  EXPECT_EQ(simulator.quic_rows_sent(),
            20u + kUpdates);  // the snapshot's rows, then one per update
  // More than two messages a datagram on average, handshake and ACKs included.
  EXPECT_LT(relay.datagrams_from_server() * 2, kUpdates) << relay.datagrams_from_server();
  RecordProperty("datagrams_from_server", std::to_string(relay.datagrams_from_server()));
}

// One market for both transports: a QUIC client starts from the rows that a
// wss client's flood left, and a later wss client from those the QUIC one's
// flood left, the same to the last field.
TEST_P(SimQuic, BothTransportsWatchOneMarket) {
  sim::SimOptions options = serving("");
  options.rows_per_second = 0;  // each connection trades its flood, then closes
  options.flood_rows_per_update = 3;
  options.flood_count = 30;
  options.api_key.reset();  // the wss clients give none
  sim::Simulator simulator(options);
  const test::ClientTls tls{pki_.ca_pem()};

  std::map<std::string, SymbolRow> over_wss;
  {
    test::WsTestClient client;
    ASSERT_TRUE(client.connect(simulator.port(), "/api/ws/scanner", tls).upgraded);
    for (test::Received received = client.read(); received.kind == test::Received::Kind::text;
         received = client.read()) {
      const auto message = test::decoded(received.payload);
      ASSERT_TRUE(message);
      const auto* snapshot = std::get_if<Snapshot>(&*message);
      const auto* update = std::get_if<Update>(&*message);
      for (const auto& row : snapshot ? snapshot->symbols : update->symbols)
        over_wss[row.sym] = row;
    }
  }

  QuicAttempt quic(simulator.quic_url(), "", pki_.ca_pem());
  ASSERT_TRUE(eventually([&] { return quic.failure().has_value(); }, std::chrono::seconds(10)));
  EXPECT_NE(quic.failure()->find("(flood complete)"), std::string::npos) << *quic.failure();
  const auto over_quic = quic.rows();
  ASSERT_EQ(over_quic.size(), over_wss.size());
  for (const auto& [sym, row] : over_wss) {
    EXPECT_GE(over_quic.at(sym).vol, row.vol) << sym;
    EXPECT_GE(over_quic.at(sym).hodc, row.hodc) << sym;
  }
  EXPECT_NE(over_quic, over_wss) << "the QUIC client's flood traded";

  test::WsTestClient later;
  ASSERT_TRUE(later.connect(simulator.port(), "/api/ws/scanner", tls).upgraded);
  const auto first = test::decoded(later.read().payload);
  ASSERT_TRUE(first && std::holds_alternative<Snapshot>(*first));
  std::map<std::string, SymbolRow> snapshot;
  for (const auto& row : std::get<Snapshot>(*first).symbols) snapshot[row.sym] = row;
  EXPECT_EQ(snapshot, over_quic);
}

TEST_P(SimQuic, LateClientGetsTheReplayedStateThenTheRecordedUpdates) {
  const test::ReplayRecording recording(std::string("late_quic_") +
                                        (GetParam()[0] == ':' ? "6" : "4"));
  sim::SimOptions options = serving("");
  options.replay = sim::ReplayOptions{recording.path(), 1.0, false};
  sim::Simulator simulator(options);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // before the updates at 2 s

  const auto rows_of = [](const std::vector<SymbolRow>& rows) {
    std::map<std::string, SymbolRow> by_symbol;
    for (const SymbolRow& row : rows) by_symbol[row.sym] = row;
    return by_symbol;
  };
  QuicAttempt attempt(simulator.quic_url(), "", pki_.ca_pem());
  EXPECT_TRUE(
      eventually([&] { return attempt.rows() == rows_of(test::ReplayRecording::early_rows()); },
                 std::chrono::seconds(1)))
      << attempt.failure().value_or("");
  EXPECT_TRUE(eventually([&] {
    return attempt.rows() == rows_of(test::ReplayRecording::final_rows());
  })) << attempt.failure().value_or("");
}

INSTANTIATE_TEST_SUITE_P(Loopback, SimQuic, testing::Values("127.0.0.1", "::1"),
                         [](const auto& param) {
                           return std::string(param.index == 0 ? "IPv4" : "IPv6");
                         });

}  // namespace
}  // namespace tapewatch
