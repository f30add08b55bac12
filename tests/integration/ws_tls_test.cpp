// The wss transport against the simulator serving certificates of a test CA that
// the feed task is given as its only trusted root. The certificates it must
// refuse are cases of the fault matrix, which counts the attempts they fail.
#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <string>

#include "scanner-sim/simulator.hpp"
#include "state/app.hpp"
#include "support/eventually.hpp"
#include "support/feed_runner.hpp"
#include "support/resolved_ws_attempt.hpp"
#include "support/test_pki.hpp"
#include "transport/tls_settings.hpp"
#include "transport/trusted_roots.hpp"
#include "transport/ws_client.hpp"

namespace tapewatch {
namespace {

using namespace std::chrono_literals;
using test::CertFiles;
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
  const WsEndpoint endpoint{true, "localhost", std::to_string(simulator.port()), "/api/ws/scanner"};
  EXPECT_TRUE(test::ws_attempt_reaches(
      endpoint, {{boost::asio::ip::make_address("127.0.0.1"), simulator.port()}}, pki_.ca_pem(),
      [](const App& app) { return app.connected && app.symbols.size() == 20; }));
}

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
