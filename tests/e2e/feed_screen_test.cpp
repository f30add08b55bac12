// The real binary in tmux against the simulator: rows on screen, "Disconnected"
// when the service goes away, "Connected" again once it is back.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "scanner-sim/simulator.hpp"
#include "support/tmux.hpp"

namespace tapewatch {
namespace {

using test::TmuxTest;

sim::SimOptions small_market(std::uint16_t port = 0) {
  sim::SimOptions options;
  options.port = port;
  options.symbols = 120;
  return options;
}

class FeedOnScreen : public TmuxTest {
 protected:
  // Rows arrive, the service stops (rows stay, the panel says so), the service
  // comes back on the same port and the next attempt, 5 s later, connects.
  void watch_the_service_go_and_come_back(
      const std::string& scheme, const std::string& binary,
      const std::function<sim::SimOptions(std::uint16_t)>& make) {
    watch_the_service_go_and_come_back(
        [&scheme](std::uint16_t port) {
          return "--url " + scheme + "://127.0.0.1:" + std::to_string(port) + "/api/ws/scanner";
        },
        binary, make, [](const sim::Simulator& simulator) { return simulator.port(); });
  }

  // `port_of` tells the port the client uses, which `make` takes back to serve
  // on the same one again.
  void watch_the_service_go_and_come_back(
      const std::function<std::string(std::uint16_t)>& arguments, const std::string& binary,
      const std::function<sim::SimOptions(std::uint16_t)>& make,
      const std::function<std::uint16_t(const sim::Simulator&)>& port_of) {
    auto simulator = std::make_unique<sim::Simulator>(make(0));
    const std::uint16_t port = port_of(*simulator);
    start(100, 30, arguments(port), binary);
    ASSERT_TRUE(wait_for_text("● Connected  │  120 symbols"));
    ASSERT_TRUE(wait_for_text("1/50"));

    simulator->stop();
    simulator.reset();
    ASSERT_TRUE(wait_for_text("● Disconnected  │  120 symbols"));
    EXPECT_NE(screen().find("1/50"), std::string::npos) << "the rows stay";

    // The port can stay taken for a moment after the old server closed it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!simulator) {
      try {
        simulator = std::make_unique<sim::Simulator>(make(port));
      } catch (const std::exception& e) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << e.what();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    }
    ASSERT_TRUE(wait_for_text("● Connected  │  120 symbols"));
    keys("q");
    ASSERT_TRUE(wait_for_text("EXIT=0"));
  }
};

TEST_F(FeedOnScreen, WebSocketServiceGoesAndComesBack) {
  watch_the_service_go_and_come_back("ws", TAPEWATCH_BINARY, small_market);
}

// A build whose compiled-in roots hold the test CA: wss verifies against it.
TEST_F(FeedOnScreen, SecureWebSocketWithCompiledInTestRoots) {
  watch_the_service_go_and_come_back("wss", TAPEWATCH_E2E_CA_BINARY, [](std::uint16_t port) {
    sim::SimOptions options = small_market(port);
    options.tls = sim::TlsFiles{E2E_PKI_DIR "/server.pem", E2E_PKI_DIR "/server.key"};
    return options;
  });
}

// QUIC, with the same compiled-in test roots.
TEST_F(FeedOnScreen, QuicServiceGoesAndComesBack) {
  watch_the_service_go_and_come_back(
      [](std::uint16_t port) {
        return "--protocol quic --quic-url quic://127.0.0.1:" + std::to_string(port);
      },
      TAPEWATCH_E2E_CA_BINARY,
      [](std::uint16_t port) {
        sim::SimOptions options = small_market();
        options.tls = sim::TlsFiles{E2E_PKI_DIR "/server.pem", E2E_PKI_DIR "/server.key"};
        options.quic.port = port;
        return options;
      },
      [](const sim::Simulator& simulator) { return simulator.quic_port(); });
}

// The shipped binary does not know the test CA: the same server is refused.
TEST_F(FeedOnScreen, ShippedRootsRefuseTheTestCa) {
  sim::SimOptions options = small_market();
  options.tls = sim::TlsFiles{E2E_PKI_DIR "/server.pem", E2E_PKI_DIR "/server.key"};
  sim::Simulator simulator(options);
  start(100, 30, "--url wss://127.0.0.1:" + std::to_string(simulator.port()) + "/api/ws/scanner");
  ASSERT_TRUE(wait_for_text("● Disconnected  │  0 symbols"));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_NE(screen().find("● Disconnected  │  0 symbols"), std::string::npos);
  EXPECT_EQ(simulator.sessions_accepted(), 0U);
}

TEST_F(FeedOnScreen, ShippedRootsRefuseTheTestCaOverQuic) {
  sim::SimOptions options = small_market();
  options.tls = sim::TlsFiles{E2E_PKI_DIR "/server.pem", E2E_PKI_DIR "/server.key"};
  options.quic.port = 0;
  sim::Simulator simulator(options);
  start(100, 30, "--protocol quic --quic-url " + simulator.quic_url());
  ASSERT_TRUE(wait_for_text("● Disconnected  │  0 symbols"));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_NE(screen().find("● Disconnected  │  0 symbols"), std::string::npos);
  EXPECT_EQ(simulator.quic_handshakes(), 0U);
  EXPECT_TRUE(simulator.quic_auth_lines().empty());
}

}  // namespace
}  // namespace tapewatch
