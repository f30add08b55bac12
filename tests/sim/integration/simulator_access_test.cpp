// Who gets the feed: the endpoint's path, the API key, and TLS with test certificates.
#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <utility>
#include <variant>
#include <vector>

#include "scanner-sim/simulator.hpp"
#include "support/bad_certificates.hpp"
#include "support/decoded.hpp"
#include "support/test_pki.hpp"
#include "support/ws_test_client.hpp"

namespace tapewatch::sim {
namespace {

using test::BadCertificate;
using test::BadCertificates;
using test::CertFiles;
using test::ClientTls;
using test::Received;
using test::TestPki;
using test::WsTestClient;

// The market that each test here starts from: it changes only the settings it examines, such as
// the key or the TLS files, and leaves the rest at their defaults.
SimOptions small_market() {
  SimOptions options;
  options.symbols = 20;
  return options;
}

// Takes one message off the connection and accepts it only if it is text that decodes to a
// Snapshot. Call it straight after the upgrade, as a later message may be an update.
bool snapshot_arrives(WsTestClient& client) {
  const Received received = client.read();
  const auto message = test::decoded(received.payload);
  return received.kind == Received::Kind::text && message &&
         std::holds_alternative<Snapshot>(*message);
}

TEST(SimulatorAccess, OtherPathsGet404) {
  Simulator simulator(small_market());
  for (const char* target : {"/", "/api/ws/scanner/x", "/api/ws", "/API/WS/SCANNER"}) {
    WsTestClient client;
    const auto result = client.connect(simulator.port(), target);
    EXPECT_FALSE(result.upgraded) << target;
    EXPECT_EQ(result.http_status, 404U) << target;
  }
}

// The client percent-encodes its key; the simulator compares the decoded value.
TEST(SimulatorAccess, ApiKeyDecidesBetween401AndTheFeed) {
  SimOptions options = small_market();
  options.api_key = "s3cret key&#?";
  Simulator simulator(options);
  // The key holds a space, &, # and ?, sent as %20, %26, %23 and %3F; a bare & or # would cut the
  // value short. The refused cases are no key, an empty one, a prefix and one in the wrong letter
  // case. The last case puts another parameter first and uses lowercase hex digits.
  const std::vector<std::pair<std::string, unsigned>> cases{
      {"/api/ws/scanner", 401},
      {"/api/ws/scanner?api_key=", 401},
      {"/api/ws/scanner?api_key=s3cret", 401},
      {"/api/ws/scanner?api_key=S3CRET%20KEY%26%23%3F", 401},
      {"/api/ws/scanner?api_key=s3cret%20key%26%23%3F", 101},
      {"/api/ws/scanner?region=us&api_key=s3cret%20key%26%23%3f", 101},
  };
  for (const auto& [target, status] : cases) {
    WsTestClient client;
    const auto result = client.connect(simulator.port(), target);
    EXPECT_EQ(result.http_status, status) << target;
    EXPECT_EQ(result.upgraded, status == 101) << target;
    if (result.upgraded) {
      EXPECT_TRUE(snapshot_arrives(client)) << target;
    }
  }
  // The first four cases are refused and the last two upgraded.
  EXPECT_EQ(simulator.handshakes_refused(), 4U);
  EXPECT_EQ(simulator.sessions_accepted(), 2U);
  std::vector<std::string> targets;
  for (const auto& entry : cases) targets.push_back(entry.first);
  // Targets are recorded as sent, still percent-encoded, in order of arrival and with the refused
  // ones included.
  EXPECT_EQ(simulator.request_targets(), targets);
}

// The client sends exactly the configured key, so the 401 can come only from the fault setting.
TEST(SimulatorAccess, RefuseKeysRefusesEvenTheRightOne) {
  SimOptions options = small_market();
  options.api_key = "k";
  options.faults.refuse_all_keys = true;
  Simulator simulator(options);
  WsTestClient client;
  EXPECT_EQ(client.connect(simulator.port(), "/api/ws/scanner?api_key=k").http_status, 401U);
}

// googletest builds a new fixture for each test, so each has its own CA. The member outlives the
// simulators and clients, which are locals of the test bodies.
class SimulatorTls : public ::testing::Test {
 protected:
  ClientTls trusting_ca(std::string host = "127.0.0.1") const {
    return ClientTls{pki_.ca_pem(), std::move(host)};
  }

  TestPki pki_;
};

TEST_F(SimulatorTls, ServesWssToAClientThatTrustsTheTestCa) {
  const CertFiles files = pki_.issue("server");
  // One certificate has to satisfy both checks, by IP address and by DNS name.
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SimOptions options = small_market();
    options.tls = sim::TlsFiles{files.chain, files.key};
    Simulator simulator(options);
    EXPECT_EQ(simulator.url(),
              "wss://127.0.0.1:" + std::to_string(simulator.port()) + "/api/ws/scanner");
    WsTestClient client;
    const auto result = client.connect(simulator.port(), "/api/ws/scanner", trusting_ca(host));
    ASSERT_TRUE(result.upgraded) << host << ": " << result.error;
    EXPECT_TRUE(snapshot_arrives(client)) << host;
  }
}

// Each bad certificate fails the client's check for its own reason, which makes
// them fit for testing a client's refusals.
TEST_F(SimulatorTls, BadCertificatesFailVerificationForTheirOwnReason) {
  const BadCertificates bad(pki_);
  const std::vector<std::pair<BadCertificate, long>> cases{
      {BadCertificate::self_signed, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT},
      {BadCertificate::expired, X509_V_ERR_CERT_HAS_EXPIRED},
      {BadCertificate::wrong_name, X509_V_ERR_IP_ADDRESS_MISMATCH},
      {BadCertificate::unknown_ca, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
  };
  // Fails when a kind is added to kBadCertificates without a row above; only the counts are
  // compared.
  ASSERT_EQ(cases.size(), test::kBadCertificates.size()) << "a reason without its error";
  for (const auto& [why, expected] : cases) {
    SimOptions options = small_market();
    options.tls = sim::TlsFiles{bad[why].chain, bad[why].key};
    Simulator simulator(options);
    WsTestClient client;
    const auto result = client.connect(simulator.port(), "/api/ws/scanner", trusting_ca());
    EXPECT_FALSE(result.upgraded) << name_of(why);
    // A failed upgrade alone could have some other cause, so the verification code is compared as
    // well.
    EXPECT_EQ(result.tls_verify_result, expected) << name_of(why) << ": " << result.error;
  }
}

TEST_F(SimulatorTls, PlainClientCannotTalkToATlsServer) {
  const CertFiles files = pki_.issue("server");
  SimOptions options = small_market();
  options.tls = sim::TlsFiles{files.chain, files.key};
  Simulator simulator(options);
  WsTestClient client;
  const auto result =
      client.connect(simulator.port(), "/api/ws/scanner", std::nullopt, std::chrono::seconds(3));
  EXPECT_FALSE(result.upgraded);
  // The attempt has to fail before its 3 s limit: a server that left the plain client waiting
  // would fail here.
  EXPECT_NE(result.error, "timed out");
}

TEST_F(SimulatorTls, MissingCertificateFilesFailConstruction) {
  SimOptions options = small_market();
  options.tls = sim::TlsFiles{pki_.folder() + "/none.pem", pki_.folder() + "/none.key"};
  // The braces matter: with parentheses the statement would declare a variable named `options`
  // instead of passing the one above.
  EXPECT_THROW(Simulator{options}, std::exception);
}

}  // namespace
}  // namespace tapewatch::sim
