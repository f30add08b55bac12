// The wss transport against the simulator serving certificates of a test CA that
// the feed task is given as its only trusted root.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "scanner-sim/simulator.hpp"
#include "support/eventually.hpp"
#include "support/feed_runner.hpp"
#include "support/test_pki.hpp"
#include "transport/tls_settings.hpp"
#include "transport/trusted_roots.hpp"
#include "transport/ws_client.hpp"

namespace tapewatch {
namespace {

using namespace std::chrono_literals;
using test::CertFiles;
using test::CertRequest;
using test::eventually;
using test::FeedRunner;
using test::TestPki;

sim::SimOptions serving(const CertFiles& cert) {
  sim::SimOptions options;
  options.symbols = 20;
  options.tls = sim::TlsFiles{cert.chain, cert.key};
  return options;
}

std::string wss_url(const sim::Simulator& simulator, const std::string& host) {
  return "wss://" + host + ":" + std::to_string(simulator.port()) + "/api/ws/scanner";
}

class WsTls : public testing::Test {
 protected:
  TestPki pki_;
};

TEST_F(WsTls, CertificateOfTheTrustedCaIsAcceptedByAddress) {
  sim::Simulator simulator(serving(pki_.issue("good")));
  FeedRunner feed(wss_url(simulator, "127.0.0.1"), 100ms, pki_.ca_pem());
  EXPECT_TRUE(eventually([&] { return feed.connected() && feed.symbols().size() == 20; }));
}

// By name: the certificate names localhost. The address is handed in directly, so
// the test does not depend on the machine's hosts file.
TEST_F(WsTls, CertificateOfTheTrustedCaIsAcceptedByName) {
  sim::Simulator simulator(serving(pki_.issue("good")));
  const std::string roots = pki_.ca_pem();
  const std::vector<boost::asio::ip::tcp::endpoint> endpoints{
      {boost::asio::ip::make_address("127.0.0.1"), simulator.port()}};
  const auto addresses = boost::asio::ip::tcp::resolver::results_type::create(
      endpoints.begin(), endpoints.end(), "localhost", std::to_string(simulator.port()));
  const WsEndpoint endpoint{true, "localhost", std::to_string(simulator.port()), "/api/ws/scanner"};
  SharedApp shared{50};
  boost::asio::io_context io;
  boost::asio::co_spawn(io, ws_connect_resolved(endpoint, addresses, shared, roots),
                        boost::asio::detached);
  std::thread runner([&io] { io.run(); });
  const bool arrived = eventually([&] {
    std::lock_guard lock(shared.mutex);
    return shared.app.connected && shared.app.symbols.size() == 20;
  });
  io.stop();
  runner.join();
  EXPECT_TRUE(arrived);
}

struct BadCertificate {
  const char* name;
  CertFiles (*make)(TestPki& pki, TestPki& stranger);
};

void PrintTo(const BadCertificate& c, std::ostream* os) { *os << c.name; }

class RefusedCertificates : public testing::TestWithParam<BadCertificate> {};

// Each is refused on every attempt: no handshake reaches the service, no row
// arrives and the flag stays false.
TEST_P(RefusedCertificates, NeverConnect) {
  TestPki pki;
  TestPki stranger;
  sim::Simulator simulator(serving(GetParam().make(pki, stranger)));
  FeedRunner feed(wss_url(simulator, "127.0.0.1"), 50ms, pki.ca_pem());
  std::this_thread::sleep_for(600ms);  // several attempts at 50 ms apart
  EXPECT_FALSE(feed.connected());
  EXPECT_TRUE(feed.symbols().empty());
  EXPECT_EQ(simulator.sessions_accepted(), 0U);
}

INSTANTIATE_TEST_SUITE_P(
    WsTls, RefusedCertificates,
    testing::Values(BadCertificate{"SelfSigned",
                                   [](TestPki& pki, TestPki&) { return pki.self_signed("self"); }},
                    BadCertificate{"Expired",
                                   [](TestPki& pki, TestPki&) {
                                     CertRequest request;
                                     request.expired = true;
                                     return pki.issue("expired", request);
                                   }},
                    BadCertificate{"WrongName",
                                   [](TestPki& pki, TestPki&) {
                                     CertRequest request;
                                     request.common_name = "other.example";
                                     request.dns_names = {"other.example"};
                                     request.ip_addresses = {"127.0.0.2"};
                                     return pki.issue("wrong-name", request);
                                   }},
                    BadCertificate{
                        "UnknownCa",
                        [](TestPki&, TestPki& stranger) { return stranger.issue("stranger"); }}),
    [](const testing::TestParamInfo<BadCertificate>& p) { return p.param.name; });

// A root set that is empty or damaged is refused whole, never half loaded.
TEST(TlsSettings, RootsMustLoadCompletely) {
  TestPki pki;
  const std::string good = pki.ca_pem();
  std::string damaged = good;
  damaged.replace(damaged.find("MII") + 10, 8, "!!!!!!!!");
  boost::system::error_code error;
  EXPECT_TRUE(make_ws_tls_context(good, error)) << error.message();
  EXPECT_TRUE(make_ws_tls_context(good + "\n# a comment line\n", error)) << error.message();
  for (const std::string& bad :
       {std::string(), std::string("no certificate here"), good + damaged, damaged + good}) {
    EXPECT_FALSE(make_ws_tls_context(bad, error)) << bad.substr(0, 40);
  }
}

TEST(TlsSettings, CompiledInRootsLoad) {
  boost::system::error_code error;
  EXPECT_TRUE(make_ws_tls_context(built_in_roots_pem(), error)) << error.message();
  EXPECT_GT(built_in_roots_pem().size(), 10'000U);
}

}  // namespace
}  // namespace tapewatch
