// Why an attempt ended, in the words the connection box shows, for each cause a
// user meets: over the WebSocket and over QUIC, against the simulator or a peer
// that refuses on loopback. The feed task itself runs, as in the program, and the
// test reads what it recorded in the App.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/app_feed_sink.hpp"
#include "scanner-sim/simulator.hpp"
#include "state/app.hpp"
#include "support/bad_certificates.hpp"
#include "support/eventually.hpp"
#include "support/scripted_ws_server.hpp"
#include "support/test_pki.hpp"
#include "transport/feed_task.hpp"

namespace tapewatch {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using test::BadCertificate;

// Runs the feed task for `target` until its first attempt has ended, and gives
// what the task recorded. The retry waits an hour, so there is exactly one attempt.
struct FirstEnd {
  std::optional<AttemptEnd> end;
  std::uint64_t attempts = 0;
  bool connected = false;
};

// The task runs on a thread of its own while this one polls the App for up to 30 seconds. If no
// end turns up in that time the poll's result is dropped and `end` comes back empty, so each
// caller must check it before reading the text or the kind.
FirstEnd first_end(FeedTarget target, const std::string& roots,
                   std::chrono::steady_clock::duration idle_timeout = 3s) {
  asio::io_context io;
  const AppHandle app = make_shared_app(50);
  asio::co_spawn(io,
                 run_feed(std::move(target), std::make_shared<AppFeedSink>(app),
                          FeedSettings{roots, 1h, idle_timeout}),
                 asio::detached);
  std::thread thread([&io] { io.run(); });
  // Copies the three fields under the App's mutex, so they belong to one moment even while the
  // feed thread is writing. The copy is complete before the lock is released.
  const auto read = [&] {
    const std::lock_guard lock(app->mutex);
    return FirstEnd{app->app.feed.last_end, app->app.feed.attempts, app->app.connected};
  };
  (void)test::eventually([&] { return read().end.has_value(); }, 30s);
  // After its first attempt the task sits in the one-hour retry wait, so run() would not return by
  // itself and the join below would hang without this stop.
  io.stop();
  thread.join();
  // Read again after the join, when the feed thread can no longer write: this also catches
  // anything the task recorded just after the end first showed.
  return read();
}

// FeedTarget has a place for each transport's URL: the WebSocket one comes second, the QUIC one
// third, and the one not in use stays empty. No key at all is nullopt, which is not the same as an
// empty key.
FeedTarget websocket(std::string url, std::optional<std::string> key = std::nullopt) {
  return FeedTarget{FeedProtocol::websocket, std::move(url), "", std::move(key)};
}

FeedTarget quic(std::string url, std::optional<std::string> key = std::nullopt) {
  return FeedTarget{FeedProtocol::quic, "", std::move(url), std::move(key)};
}

// A loopback port where nothing listens, TCP or UDP: taken, then given back.
std::uint16_t closed_tcp_port() {
  // Port 0 lets the system choose a free port. The number is read before the acceptor is destroyed
  // on return, which closes the port again.
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}
// UDP has no listening state, so binding is enough to reserve the number. Once the socket is
// closed, loopback answers a packet to that port with an ICMP error, which is how a QUIC attempt
// can be refused at all.
std::uint16_t closed_udp_port() {
  asio::io_context io;
  asio::ip::udp::socket socket(io, {asio::ip::make_address("127.0.0.1"), 0});
  return socket.local_endpoint().port();
}

// One row of the table. `target` is called after the simulator has been started, because the URL
// needs its port; in rows without a simulator it is handed null and must not use the pointer.
struct Cause {
  const char* name;
  // Builds the simulator's options (or none), then the target against it.
  std::function<FeedTarget(const sim::Simulator*)> target;
  std::function<void(sim::SimOptions&)> serve;  // empty: no simulator
  AttemptEnd expected;
  // Gives the simulator a certificate and sets its QUIC port. Every row that reaches the simulator
  // over QUIC needs it, even when the certificate is not what is being tested.
  bool tls = false;
  // Looked at only when `tls` is set; nullopt then means the good certificate.
  std::optional<BadCertificate> certificate = std::nullopt;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Cause.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const Cause& cause, std::ostream* out) { *out << cause.name; }

std::string ws_url(const sim::Simulator* s, const char* path = "/api/ws/scanner") {
  return "ws://127.0.0.1:" + std::to_string(s->port()) + path;
}
std::string wss_url(const sim::Simulator* s) {
  return "wss://127.0.0.1:" + std::to_string(s->port()) + "/api/ws/scanner";
}

// Used by two rows that both end in HTTP 401: with a wrong key the text says the key was refused,
// with none it says the service wants one.
void needs_key(sim::SimOptions& options) { options.api_key = "right-key"; }
// Changes no option, but is not the same as nullptr: a non-empty function is what makes the test
// start a simulator.
void plain(sim::SimOptions&) {}
void refuses_quic_keys(sim::SimOptions& options) { options.quic.refuse_all_keys = true; }

using Kind = AttemptEndKind;

// Each name becomes part of a test's name, so it must be unique and hold only letters, digits and
// underscores. Text and kind are both compared exactly, so a change of wording in the program has
// to be made here too.
const Cause kCauses[] = {
    {"ws_key_refused",
     [](auto* s) { return websocket(ws_url(s), "wrong-key"); },
     needs_key,
     {Kind::key_refused, "the service refused the API key (HTTP 401 Unauthorized)"}},
    {"ws_key_missing",
     [](auto* s) { return websocket(ws_url(s)); },
     needs_key,
     {Kind::key_refused, "the service wants an API key (HTTP 401 Unauthorized)"}},
    {"ws_wrong_path",
     [](auto* s) { return websocket(ws_url(s, "/api/ws/other")); },
     plain,
     {Kind::rejected, "no feed at this path (HTTP 404 Not Found)"}},
    {"ws_not_a_url",
     [](auto*) { return websocket("notaurl", "secret"); },
     nullptr,
     {Kind::bad_url, "not a WebSocket URL: notaurl"}},
    {"ws_http_url",
     [](auto*) { return websocket("http://127.0.0.1:8080/api/ws/scanner?api_key=secret"); },
     nullptr,
     {Kind::bad_url, "not a WebSocket URL: http://127.0.0.1:8080/api/ws/scanner?api_key=…"}},
    {"ws_unknown_host",
     [](auto*) { return websocket("ws://no-such-host.invalid/api/ws/scanner"); },
     nullptr,
     {Kind::no_such_host, "no such host"}},
    {"ws_connection_refused",
     [](auto*) {
       // The port is picked inside the lambda, when the case runs and not when the table is built,
       // so it has only just been given back when the attempt starts.
       return websocket("ws://127.0.0.1:" + std::to_string(closed_tcp_port()) + "/api/ws/scanner");
     },
     nullptr,
     {Kind::refused, "connection refused"}},
    {"wss_self_signed",
     [](auto* s) { return websocket(wss_url(s)); },
     plain,
     {Kind::untrusted, "certificate not trusted: self-signed"},
     true,
     BadCertificate::self_signed},
    {"wss_expired",
     [](auto* s) { return websocket(wss_url(s)); },
     plain,
     {Kind::untrusted, "certificate not trusted: expired"},
     true,
     BadCertificate::expired},
    {"wss_wrong_name",
     [](auto* s) { return websocket(wss_url(s)); },
     plain,
     {Kind::untrusted, "certificate not trusted: made out for another host"},
     true,
     BadCertificate::wrong_name},
    {"wss_unknown_ca",
     [](auto* s) { return websocket(wss_url(s)); },
     plain,
     {Kind::untrusted, "certificate not trusted: unknown issuer"},
     true,
     BadCertificate::unknown_ca},
    {"quic_key_refused",
     [](auto* s) { return quic(s->quic_url(), "any-key"); },
     refuses_quic_keys,
     {Kind::key_refused,
      "the service refused the API key: "
      "{\"status\":\"error\",\"message\":\"invalid api key\"}"},
     true},
    {"quic_key_never_answered",
     [](auto* s) { return quic(s->quic_url(), "any-key"); },
     [](sim::SimOptions& options) { options.quic.silent_auth = true; },
     {Kind::no_reply, "no answer to the API key (timed out)"},
     true},
    {"quic_wrong_alpn",
     [](auto* s) { return quic(s->quic_url()); },
     [](sim::SimOptions& options) { options.quic.alpn = "h3"; },
     {Kind::rejected, "the server does not speak the scanner protocol (ALPN quillfern-scanner)"},
     true},
    {"quic_no_alpn",
     [](auto* s) { return quic(s->quic_url()); },
     [](sim::SimOptions& options) { options.quic.alpn = ""; },
     {Kind::rejected, "the server does not speak the scanner protocol (ALPN quillfern-scanner)"},
     true},
    {"quic_self_signed",
     [](auto* s) { return quic(s->quic_url()); },
     plain,
     {Kind::untrusted, "certificate not trusted: self-signed"},
     true,
     BadCertificate::self_signed},
    {"quic_expired",
     [](auto* s) { return quic(s->quic_url()); },
     plain,
     {Kind::untrusted, "certificate not trusted: expired"},
     true,
     BadCertificate::expired},
    {"quic_wrong_name",
     [](auto* s) { return quic(s->quic_url()); },
     plain,
     {Kind::untrusted, "certificate not trusted: made out for another host"},
     true,
     BadCertificate::wrong_name},
    {"quic_unknown_ca",
     [](auto* s) { return quic(s->quic_url()); },
     plain,
     {Kind::untrusted, "certificate not trusted: unknown issuer"},
     true,
     BadCertificate::unknown_ca},
    {"quic_connection_refused",
     [](auto*) { return quic("quic://127.0.0.1:" + std::to_string(closed_udp_port())); },
     nullptr,
     {Kind::refused, "connection refused"}},
    {"quic_not_a_url",
     [](auto*) { return quic("notaurl"); },
     nullptr,
     {Kind::bad_url, "not a QUIC URL: notaurl (QUIC URL must start with quic://)"}},
    {"quic_key_in_a_bad_url",
     [](auto*) { return quic("quic://127.0.0.1:4433?api_key=secret&x=1"); },
     nullptr,
     {Kind::bad_url, "not a QUIC URL: quic://127.0.0.1:4433?api_key=…&x=1"}},
    {"quic_unknown_host",
     [](auto*) { return quic("quic://no-such-host.invalid:4433"); },
     nullptr,
     {Kind::no_such_host, "no such host"}},
};

class AttemptEndCause : public testing::TestWithParam<Cause> {
 protected:
  // The certificates are made once and shared by all rows. The order matters: the bad and the good
  // ones are both made from `pki_`, so it comes first here and is deleted last.
  static void SetUpTestSuite() {
    pki_ = new test::TestPki();
    bad_ = new test::BadCertificates(*pki_);
    good_ = new test::CertFiles(pki_->issue("good"));
  }
  static void TearDownTestSuite() {
    delete good_;
    delete bad_;
    delete pki_;
  }
  static test::TestPki* pki_;
  static test::BadCertificates* bad_;
  static test::CertFiles* good_;
};
test::CertFiles* AttemptEndCause::good_ = nullptr;
test::TestPki* AttemptEndCause::pki_ = nullptr;
test::BadCertificates* AttemptEndCause::bad_ = nullptr;

TEST_P(AttemptEndCause, SaysWhyInPlainWords) {
  const Cause& cause = GetParam();
  std::unique_ptr<sim::Simulator> simulator;
  // Without `serve` the pointer stays null, and the target is built from fixed text or a closed
  // port.
  if (cause.serve) {
    sim::SimOptions options;
    options.symbols = 20;
    if (cause.tls) {
      const test::CertFiles& cert = cause.certificate ? (*bad_)[*cause.certificate] : *good_;
      options.tls = sim::TlsFiles{cert.chain, cert.key};
      options.quic.port = 0;
    }
    // Runs after the defaults above, so a row can override them, and before the simulator is built
    // from the options.
    cause.serve(options);
    simulator = std::make_unique<sim::Simulator>(options);
  }
  const FirstEnd seen = first_end(cause.target(simulator.get()), pki_->ca_pem());
  // Stops the test here, since the lines below dereference `end`.
  ASSERT_TRUE(seen.end.has_value()) << "the attempt did not end";
  EXPECT_EQ(seen.end->text, cause.expected.text);
  EXPECT_EQ(seen.end->kind, cause.expected.kind);
  EXPECT_EQ(seen.attempts, 1u);
  EXPECT_FALSE(seen.connected);
  // The key never appears in a reason.
  EXPECT_EQ(seen.end->text.find("secret"), std::string::npos);
  // The checks above do not stop the test, so this one still runs when the text differs and shows
  // whether the key is what leaked. Only the key's value is replaced: "?api_key=secret&x=1"
  // becomes "?api_key=…&x=1".
  EXPECT_EQ(seen.end->text.find("wrong-key"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, AttemptEndCause, testing::ValuesIn(kCauses),
                         [](const testing::TestParamInfo<Cause>& param) {
                           return std::string(param.param.name);
                         });

// A QUIC server that takes the packets and never answers: the handshake times out.
TEST(AttemptEnd, QuicServerThatNeverAnswers) {
  asio::io_context io;
  // Bound but never read. It must stay open until first_end returns: on a closed port the attempt
  // would end as refused, not as timed out.
  asio::ip::udp::socket silent(io, {asio::ip::make_address("127.0.0.1"), 0});
  const std::string url = "quic://127.0.0.1:" + std::to_string(silent.local_endpoint().port());
  test::TestPki pki;
  const FirstEnd seen = first_end(quic(url), pki.ca_pem(), 1s);
  ASSERT_TRUE(seen.end.has_value());
  EXPECT_EQ(seen.end->text, "no reply from the service (timed out)");
  // The same kind as when the API key is never answered; only the text tells the two apart.
  EXPECT_EQ(seen.end->kind, Kind::no_reply);
}

// A feed that was open and then closed by the server says so, with the server's
// reason as it sent it (the box replaces its control characters when drawing).
TEST(AttemptEnd, ServerCloseKeepsItsReason) {
  // The reason ends in ESC [2J, the sequence that clears a terminal. It is expected unchanged in
  // the recorded text, so whatever draws that text has to deal with it.
  test::ScriptedWsServer server({{test::WsStep::Close, "going away\x1b[2J"}});
  const FirstEnd seen = first_end(websocket(server.url()), "");
  ASSERT_TRUE(seen.end.has_value());
  EXPECT_EQ(seen.end->text, "the service closed the feed: going away\x1b[2J");
  EXPECT_EQ(seen.end->kind, Kind::closed);
}

// A server that echoes the key, as typed or as it went into the URL, does not
// get it shown.
TEST(AttemptEnd, AnEchoedKeyIsHidden) {
  // The key holds a space so that its two forms differ: "s3cret key" as typed and "s3cret%20key"
  // in a URL. The reason carries both, and each must turn into a single … with the words around it
  // kept.
  test::ScriptedWsServer server({{test::WsStep::Close, "bad key s3cret key / s3cret%20key"}});
  const FirstEnd seen = first_end(websocket(server.url(), "s3cret key"), "");
  ASSERT_TRUE(seen.end.has_value());
  EXPECT_EQ(seen.end->text, "the service closed the feed: bad key … / …");
}

}  // namespace
}  // namespace tapewatch
