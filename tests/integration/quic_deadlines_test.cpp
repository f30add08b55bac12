// How long the QUIC transport waits on a server that stops doing its part:
// against the simulator's QUIC faults on loopback, with the idle timeout scaled
// down through the feed settings as the program's own figure would be.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "scanner-sim/simulator.hpp"
#include "support/eventually.hpp"
#include "support/feed_runner.hpp"
#include "support/test_pki.hpp"

namespace tapewatch {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::CertFiles;
using test::CertRequest;
using test::eventually;
using test::FeedRunner;
using test::TestPki;

constexpr std::size_t kSymbols = 20;

class QuicDeadlines : public testing::Test {
 protected:
  sim::SimOptions serving() {
    sim::SimOptions options;
    options.symbols = kSymbols;
    options.tls = sim::TlsFiles{cert_.chain, cert_.key};
    options.quic.port = 0;
    return options;
  }

  std::unique_ptr<FeedRunner> feed(const sim::Simulator& simulator, Clock::duration idle_timeout) {
    return FeedRunner::quic(simulator.quic_url(), "", 100ms, pki_.ca_pem(), idle_timeout);
  }

  TestPki pki_;
  CertFiles cert_ = pki_.issue("good", CertRequest{"127.0.0.1", {"localhost"}, {"127.0.0.1"}});
};

// A quiet server that vanishes is noticed within the idle timeout of its last
// packet, like the WebSocket side. With a 4 s timeout the client PINGs 2 s after
// the auth reply; the ACK is the last packet, the server vanishes at 3 s. The
// next PING, at 4 s, restarts ngtcp2's own idle timer: counted from it the
// attempt would end at 8 s, not 6 s. The bound of 7.2 s leaves 1.2 s for a
// loaded machine and still fails that.
TEST_F(QuicDeadlines, VanishedServerIsNoticedWithinTheIdleTimeout) {
  constexpr auto kIdle = 4s;
  sim::SimOptions options = serving();
  options.quic.vanish_after_quiet = 3s;
  sim::Simulator simulator(options);
  auto runner = feed(simulator, kIdle);
  ASSERT_TRUE(eventually([&] { return runner->connected(); }));
  const auto replied = Clock::now();

  ASSERT_TRUE(eventually([&] { return !runner->connected(); }, 20s));
  const auto noticed_after = Clock::now() - replied;
  EXPECT_LT(noticed_after, 7200ms);
  EXPECT_GE(noticed_after, kIdle) << "only the silence ends it";
}

// Past the handshake the server acknowledges our PINGs, so the connection never
// goes idle: a wait on a server that stops its part must end by itself, after
// the idle timeout, for the retry to take over. Three attempts within 20 s at a
// 1 s timeout; without the bound the first attempt waits for ever.
struct StallCase {
  const char* name;
  void (*fault)(sim::QuicOptions&);
  bool connects;  // the key is accepted before the stall
};

class QuicStall : public QuicDeadlines, public testing::WithParamInterface<StallCase> {};

TEST_P(QuicStall, AttemptEndsAndTheRetryConnectsAgain) {
  sim::SimOptions options = serving();
  GetParam().fault(options.quic);
  sim::Simulator simulator(options);
  auto runner = feed(simulator, 1s);
  bool ever_connected = false;
  EXPECT_TRUE(eventually(
      [&] {
        ever_connected = ever_connected || runner->connected();
        return simulator.quic_auth_lines().size() >= 3;
      },
      20s));
  EXPECT_EQ(ever_connected, GetParam().connects);
  if (GetParam().connects) {
    EXPECT_EQ(runner->symbols().size(), kSymbols) << "the snapshot stays";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, QuicStall,
    testing::Values(StallCase{"auth_line_never_answered",
                              [](sim::QuicOptions& quic) { quic.silent_auth = true; }, false},
                    StallCase{"message_stream_stops_halfway",
                              [](sim::QuicOptions& quic) { quic.stall_message = 2; }, true}),
    [](const testing::TestParamInfo<StallCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tapewatch
