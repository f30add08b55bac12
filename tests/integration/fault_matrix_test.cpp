// Every way the scanner service can fail, on both transports (wss and QUIC),
// as the feed task lives through it: the `connected` flag that the summary
// panel draws, the rows it keeps meanwhile, and when the next attempt starts.
// Every case ends with a good server on the same port, whose rows replace the
// old ones.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "scanner-sim/simulator.hpp"
#include "support/bad_certificates.hpp"
#include "support/eventually.hpp"
#include "support/feed_runner.hpp"
#include "support/quic_frames.hpp"
#include "support/test_pki.hpp"

namespace tapewatch {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::BadCertificate;
using test::BadCertificates;
using test::CertFiles;
using test::FeedRunner;
using test::TestPki;

constexpr auto kRetryDelay = 200ms;
constexpr auto kShortIdle = 1000ms;
// The WebSocket message limit, scaled down from the program's 64 MiB as the idle time is.
constexpr std::size_t kWsMessageLimit = std::size_t{1} << 20U;
constexpr std::size_t kFaultyRows = 20;
constexpr std::size_t kGoodRows = 30;  // tells the good server's rows from the faulty one's

enum class Transport { wss, quic };

// How the faulty server leaves the client.
enum class Outcome {
  ends_at_once,  // the connection ends as soon as the fault happens; the next one connects again
  ends_after_silence,  // only the idle timeout ends it; the next one connects again
  ends_after_a_while,  // the connection ends once a long transfer is through
  stays_connected,     // the fault costs at most one message; the connection carries on
  never_connects,      // every attempt fails
};

// Made once: openssl takes a while.
struct Certificates {
  TestPki pki;
  CertFiles good = pki.issue("good");
  BadCertificates bad{pki};
};

struct FaultCase {
  const char* name;
  Transport transport;
  Outcome outcome;
  std::function<void(sim::SimOptions&, const Certificates&)> fault;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

// The first message that can carry a fault after the snapshot and the
// after-hours list is the first update, one update interval in.
constexpr std::uint64_t kAfterSnapshot = 3;

using test::framed;

sim::SimOptions serving(Transport transport, const CertFiles& cert, std::size_t symbols,
                        std::uint16_t port) {
  sim::SimOptions options;
  options.symbols = symbols;
  options.seed = symbols;
  options.update_interval = 200ms;
  options.tls = sim::TlsFiles{cert.chain, cert.key};
  if (transport == Transport::wss) {
    options.port = port;
  } else {
    options.quic.port = port;
  }
  return options;
}

// What the panel would show, and how many rows are held, read together.
struct Seen {
  bool connected = false;
  std::size_t rows = 0;
};

Seen seen(FeedRunner& feed) {
  return feed.with_app([](const App& app) { return Seen{app.connected, app.symbols.size()}; });
}

// Samples every millisecond, so that short connections are not missed.
template <typename Predicate>
std::optional<Seen> watch_until(FeedRunner& feed, Predicate predicate,
                                std::chrono::milliseconds limit = 10s) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    const Seen now = seen(feed);
    if (predicate(now)) return now;
    std::this_thread::sleep_for(1ms);
  }
  return std::nullopt;
}

auto connected_with(std::size_t rows) {
  return [rows](Seen s) { return s.connected && s.rows == rows; };
}

std::int64_t ms(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

class FaultMatrix : public testing::TestWithParam<FaultCase> {
 protected:
  static void SetUpTestSuite() { certificates_ = new Certificates(); }
  static void TearDownTestSuite() {
    delete certificates_;
    certificates_ = nullptr;
  }

  std::unique_ptr<FeedRunner> start_feed(const sim::Simulator& server) const {
    const std::string roots = certificates_->pki.ca_pem();
    if (GetParam().transport == Transport::wss) {
      return std::make_unique<FeedRunner>(server.url(), kRetryDelay, roots, kShortIdle,
                                          kWsMessageLimit);
    }
    return FeedRunner::quic(server.quic_url(), "", kRetryDelay, roots, kShortIdle);
  }

  // Attempts that reached the server: TCP connections, or QUIC Initials.
  std::uint64_t attempts(const sim::Simulator& server) const {
    return GetParam().transport == Transport::wss ? server.connections_accepted()
                                                  : server.quic_connections();
  }

  // Sessions that got past the handshake: WebSocket upgrades, or accepted keys.
  std::uint64_t sessions(const sim::Simulator& server) const {
    return GetParam().transport == Transport::wss ? server.sessions_accepted()
                                                  : server.quic_sessions_accepted();
  }

  void figure(const std::string& what, Clock::duration value) {
    RecordProperty(what, std::to_string(ms(value)));
    std::cout << "[ figure   ] " << GetParam().name << " " << what << ": " << ms(value) << " ms\n";
  }

  // Three attempts reach the server, and none of them connects.
  void expect_every_attempt_fails(const sim::Simulator& server, FeedRunner& feed) {
    bool ever_connected = false;
    const auto first = Clock::now();
    ASSERT_TRUE(test::eventually([&] {
      ever_connected = ever_connected || feed.connected();
      return attempts(server) >= 3;
    }));
    figure("three_attempts_within", Clock::now() - first);
    EXPECT_FALSE(ever_connected || feed.connected());
    EXPECT_TRUE(feed.symbols().empty());
    EXPECT_EQ(sessions(server), 0u) << "no attempt got past the handshake";
  }

  // Past the idle timeout, so that a connection the fault had broken quietly
  // would have ended too.
  void expect_stays_connected(const sim::Simulator& server, FeedRunner& feed) {
    const auto until = Clock::now() + kShortIdle + kShortIdle / 2;
    bool stayed = true;
    while (Clock::now() < until) {
      stayed = stayed && feed.connected();
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(stayed);
    EXPECT_EQ(attempts(server), 1u);
    EXPECT_EQ(feed.symbols().size(), kFaultyRows);
  }

  // The fault ends the connection and what was applied stays; the next attempt
  // waits for the retry delay, then reaches the same server.
  void expect_ends_then_connects_again(const sim::Simulator& server, FeedRunner& feed) {
    const auto connected_at = Clock::now();
    const std::uint64_t attempts_before = attempts(server);
    const std::optional<Seen> ended = watch_until(
        feed, [](Seen s) { return !s.connected; }, 30s);
    ASSERT_TRUE(ended);
    const auto ended_at = Clock::now();
    EXPECT_EQ(ended->rows, kFaultyRows) << "rows are kept while disconnected";
    figure("connected_for", ended_at - connected_at);
    if (GetParam().outcome == Outcome::ends_at_once) {
      EXPECT_LT(ended_at - connected_at, kShortIdle);
    } else if (GetParam().outcome == Outcome::ends_after_silence) {
      EXPECT_GE(ended_at - connected_at, kShortIdle);
    }

    ASSERT_TRUE(test::eventually([&] { return attempts(server) > attempts_before; }));
    const auto next_at = Clock::now();
    figure("next_attempt_after", next_at - ended_at);
    EXPECT_GE(next_at - ended_at, kRetryDelay - 10ms);
    EXPECT_TRUE(watch_until(feed, connected_with(kFaultyRows)))
        << "connected to the same server again";
  }

  static Certificates* certificates_;
};

Certificates* FaultMatrix::certificates_ = nullptr;

TEST_P(FaultMatrix, ClientLivesThroughIt) {
  const FaultCase& c = GetParam();
  sim::SimOptions faulty = serving(c.transport, certificates_->good, kFaultyRows, 0);
  c.fault(faulty, *certificates_);
  auto server = std::make_unique<sim::Simulator>(faulty);
  const std::uint16_t port = c.transport == Transport::wss ? server->port() : server->quic_port();
  auto feed = start_feed(*server);

  if (c.outcome == Outcome::never_connects) {
    expect_every_attempt_fails(*server, *feed);
  } else {
    ASSERT_TRUE(watch_until(*feed, connected_with(kFaultyRows)));
    if (c.outcome == Outcome::stays_connected) {
      expect_stays_connected(*server, *feed);
    } else {
      expect_ends_then_connects_again(*server, *feed);
    }
  }
  if (HasFatalFailure()) return;

  // A good server on the same port: the next attempt connects and its rows
  // replace the old ones.
  server.reset();
  server =
      std::make_unique<sim::Simulator>(serving(c.transport, certificates_->good, kGoodRows, port));
  EXPECT_TRUE(watch_until(*feed, connected_with(kGoodRows)));
}

using enum Transport;
using enum Outcome;
using enum BadCertificate;

// The certificate cases, the same on both transports.
template <BadCertificate Why>
void serve_bad_certificate(sim::SimOptions& options, const Certificates& certificates) {
  const CertFiles& cert = certificates.bad[Why];
  options.tls = sim::TlsFiles{cert.chain, cert.key};
}

INSTANTIATE_TEST_SUITE_P(
    Wss, FaultMatrix,
    testing::Values(
        FaultCase{
            "wss_closes_cleanly", wss, ends_at_once,
            [](sim::SimOptions& o, const Certificates&) { o.faults.close_after = kAfterSnapshot; }},
        FaultCase{
            "wss_cut_without_close_frame", wss, ends_at_once,
            [](sim::SimOptions& o, const Certificates&) { o.faults.drop_after = kAfterSnapshot; }},
        FaultCase{
            "wss_tcp_reset", wss, ends_at_once,
            [](sim::SimOptions& o, const Certificates&) { o.faults.reset_after = kAfterSnapshot; }},
        FaultCase{"wss_vanishes", wss, ends_after_silence,
                  [](sim::SimOptions& o, const Certificates&) {
                    o.faults.vanish_after = kAfterSnapshot;
                  }},
        FaultCase{"wss_refuses_the_key", wss, never_connects,
                  [](sim::SimOptions& o, const Certificates&) { o.faults.refuse_all_keys = true; }},
        FaultCase{"wss_garbage_bytes", wss, ends_at_once,
                  [](sim::SimOptions& o, const Certificates&) {
                    o.faults.garbage_after = kAfterSnapshot;
                  }},
        FaultCase{"wss_junk_text_messages", wss, stays_connected,
                  [](sim::SimOptions& o, const Certificates&) { o.faults.junk_every = 1; }},
        // Sent in fragments: the client takes them up to its limit (64 MiB, scaled down
        // here), then fails the connection.
        FaultCase{"wss_message_over_the_size_limit", wss, ends_after_a_while,
                  [](sim::SimOptions& o, const Certificates&) {
                    o.faults.oversize_after = kAfterSnapshot;
                    o.faults.oversize_bytes = kWsMessageLimit + 1;
                  }},
        FaultCase{"wss_burst_of_10000_then_close", wss, ends_after_a_while,
                  [](sim::SimOptions& o, const Certificates&) {
                    o.rows_per_second = 0;
                    o.flood_count = 10'000;
                  }},
        FaultCase{"wss_stops_in_the_middle_of_a_message", wss, ends_at_once,
                  [](sim::SimOptions& o, const Certificates&) {
                    o.faults.cut_mid_message_after = kAfterSnapshot;
                  }},
        FaultCase{"wss_closes_during_the_tls_handshake", wss, never_connects,
                  [](sim::SimOptions& o, const Certificates&) {
                    o.faults.close_during_tls_handshake = true;
                  }},
        FaultCase{"wss_self_signed_certificate", wss, never_connects,
                  serve_bad_certificate<self_signed>},
        FaultCase{"wss_expired_certificate", wss, never_connects, serve_bad_certificate<expired>},
        FaultCase{"wss_wrongly_named_certificate", wss, never_connects,
                  serve_bad_certificate<wrong_name>},
        FaultCase{"wss_unknown_ca_certificate", wss, never_connects,
                  serve_bad_certificate<unknown_ca>}),
    [](const testing::TestParamInfo<FaultCase>& p) { return std::string(p.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Quic, FaultMatrix,
    testing::Values(
        FaultCase{"quic_closes_cleanly", quic, ends_at_once,
                  [](sim::SimOptions& o, const Certificates&) {
                    o.quic.close_after = kAfterSnapshot;
                    o.quic.close_error_code = 0;
                  }},
        FaultCase{"quic_closes_with_an_error", quic, ends_at_once,
                  [](sim::SimOptions& o, const Certificates&) {
                    o.quic.close_after = kAfterSnapshot;
                    o.quic.close_error_code = 0x10;
                  }},
        FaultCase{"quic_stateless_reset", quic, ends_at_once,
                  [](sim::SimOptions& o, const Certificates&) {
                    o.quic.stateless_reset_after = kAfterSnapshot;
                  }},
        FaultCase{
            "quic_vanishes", quic, ends_after_silence,
            [](sim::SimOptions& o, const Certificates&) { o.quic.vanish_after = kAfterSnapshot; }},
        FaultCase{"quic_refuses_the_key", quic, never_connects,
                  [](sim::SimOptions& o, const Certificates&) { o.quic.refuse_all_keys = true; }},
        FaultCase{"quic_junk_message", quic, stays_connected,
                  [](sim::SimOptions& o, const Certificates&) {
                    o.quic.scripted_streams = {framed(21, "<html>not json</html>")};
                  }},
        FaultCase{"quic_message_over_the_size_limit", quic, stays_connected,
                  [](sim::SimOptions& o, const Certificates&) {
                    o.quic.scripted_streams = {framed(2'000'001, "{\"type\":\"update\"")};
                  }},
        FaultCase{"quic_burst_of_10000_then_close", quic, ends_after_a_while,
                  [](sim::SimOptions& o, const Certificates&) {
                    o.rows_per_second = 0;
                    o.flood_count = 10'000;
                  }},
        FaultCase{
            "quic_stops_in_the_middle_of_a_message", quic, stays_connected,
            [](sim::SimOptions& o, const Certificates&) { o.quic.reset_message = kAfterSnapshot; }},
        FaultCase{
            "quic_closes_during_the_handshake", quic, never_connects,
            [](sim::SimOptions& o, const Certificates&) { o.quic.close_during_handshake = true; }},
        FaultCase{"quic_self_signed_certificate", quic, never_connects,
                  serve_bad_certificate<self_signed>},
        FaultCase{"quic_expired_certificate", quic, never_connects, serve_bad_certificate<expired>},
        FaultCase{"quic_wrongly_named_certificate", quic, never_connects,
                  serve_bad_certificate<wrong_name>},
        FaultCase{"quic_unknown_ca_certificate", quic, never_connects,
                  serve_bad_certificate<unknown_ca>}),
    [](const testing::TestParamInfo<FaultCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tapewatch
