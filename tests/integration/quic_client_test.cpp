// The QUIC transport against the simulator's QUIC endpoint on loopback, serving
// certificates of a test CA that the feed task is given as its only root.
#include <gtest/gtest.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's allocator statistics; GCC ships no header for them.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "scanner-sim/simulator.hpp"
#include "support/bad_certificates.hpp"
#include "support/eventually.hpp"
#include "support/feed_runner.hpp"
#include "support/feed_texts.hpp"
#include "support/quic_frames.hpp"
#include "support/recording_sink.hpp"
#include "support/test_pki.hpp"
#include "transport/quic_client.hpp"

namespace tapewatch {
namespace {

using namespace std::chrono_literals;
using test::BadCertificate;
using test::CertFiles;
using test::CertRequest;
using test::eventually;
using test::FeedRunner;
using test::make_bad_certificate;
using test::TestPki;

using test::framed;

// How a refused certificate ends the handshake.
constexpr const char* kUnverified = "certificate verification failed";

std::string update_of(const std::string& symbol) {
  return test::message("update", test::minimal_row(symbol));
}

class QuicFeed : public testing::Test {
 protected:
  sim::SimOptions serving(const CertFiles& cert) {
    sim::SimOptions options;
    options.symbols = 20;
    options.tls = sim::TlsFiles{cert.chain, cert.key};
    options.quic.port = 0;
    return options;
  }
  sim::SimOptions serving() { return serving(good_); }

  std::unique_ptr<FeedRunner> feed(const sim::Simulator& simulator, std::string key = "") {
    return FeedRunner::quic(simulator.quic_url(), std::move(key), 100ms, pki_.ca_pem());
  }

  bool has_symbol(FeedRunner& runner, const std::string& symbol) {
    return runner.symbols().count(symbol) == 1;
  }

  TestPki pki_;
  CertFiles good_ =
      pki_.issue("good", CertRequest{"127.0.0.1", {"localhost"}, {"127.0.0.1", "::1"}});
};

TEST_F(QuicFeed, RowsArriveAfterTheKeyIsAccepted) {
  sim::SimOptions options = serving();
  options.api_key = "s3cret";
  sim::Simulator simulator(options);
  auto runner = feed(simulator, "s3cret");
  EXPECT_TRUE(eventually([&] { return runner->connected() && runner->symbols().size() == 20; }));
  ASSERT_FALSE(simulator.quic_auth_lines().empty());
  EXPECT_EQ(simulator.quic_auth_lines().front(), R"({"action":"auth","api_key":"s3cret"})");
}

TEST_F(QuicFeed, EmptyKeyStillAuthenticates) {
  sim::Simulator simulator(serving());
  auto runner = feed(simulator);
  EXPECT_TRUE(eventually([&] { return runner->connected(); }));
  EXPECT_EQ(simulator.quic_auth_lines().front(), R"({"action":"auth","api_key":""})");
}

// Connected only once the reply holds "ok": a refusal keeps the flag down, and
// the attempt is made again and again.
TEST_F(QuicFeed, RefusedKeyNeverConnectsAndRetries) {
  sim::SimOptions options = serving();
  options.api_key = "right";
  sim::Simulator simulator(options);
  auto runner = feed(simulator, "wrong");
  EXPECT_TRUE(eventually([&] { return simulator.quic_auth_refused() >= 3; }));
  EXPECT_FALSE(runner->connected());
  EXPECT_EQ(simulator.quic_sessions_accepted(), 0u);
  EXPECT_TRUE(runner->symbols().empty());
}

// The reply decides: what it must hold, its size limit, its line feed.
struct ReplyCase {
  const char* name;
  std::string reply;
  bool finish_after_reply;
  bool accepted;
};

class QuicReply : public QuicFeed, public testing::WithParamInterface<ReplyCase> {};

TEST_P(QuicReply, AcceptedOnlyWhenItHoldsOkWithinTheLimit) {
  sim::SimOptions options = serving();
  options.quic.reply = GetParam().reply;
  options.quic.finish_after_reply = GetParam().finish_after_reply;
  sim::Simulator simulator(options);
  auto runner = feed(simulator);
  if (GetParam().accepted) {
    EXPECT_TRUE(eventually([&] { return runner->connected() && runner->symbols().size() == 20; }));
  } else {
    ASSERT_TRUE(eventually([&] { return simulator.quic_handshakes() >= 3; }));
    EXPECT_FALSE(runner->connected());
    EXPECT_TRUE(runner->symbols().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, QuicReply,
    testing::Values(ReplyCase{"ok_value", "{\"status\":\"ok\"}\n", false, true},
                    ReplyCase{"ok_member_name", "{\"ok\":1,\"status\":\"refused\"}\n", false, true},
                    ReplyCase{"ok_with_carriage_return", "{\"status\":\"ok\"}\r\n", false, true},
                    ReplyCase{"ok_without_quotes", "{\"status\":ok}\n", false, false},
                    ReplyCase{"exactly_4096_bytes", "\"ok\"" + std::string(4092, ' ') + "\n", false,
                              true},
                    ReplyCase{"4097_bytes", "\"ok\"" + std::string(4093, ' ') + "\n", false, false},
                    ReplyCase{"no_line_feed_then_end", "{\"status\":\"ok\"}", true, false},
                    ReplyCase{"not_utf8", "{\"status\":\"ok\",\"x\":\"\xff\"}\n", false, false}),
    [](const testing::TestParamInfo<ReplyCase>& param) { return std::string(param.param.name); });

// Every problem with one message stream drops that message only: the stream
// after it is applied on the same connection.
struct StreamCase {
  const char* name;
  std::string stream;
  const char* applied;  // the symbol the stream carries when it must be applied, else ""
};

class QuicMessageStream : public QuicFeed, public testing::WithParamInterface<StreamCase> {};

TEST_P(QuicMessageStream, OnlyThatMessageIsAffected) {
  sim::SimOptions options = serving();
  options.quic.scripted_streams = {framed(update_of("BEFORE")), GetParam().stream,
                                   framed(update_of("AFTER"))};
  options.quic.script_only = true;
  sim::Simulator simulator(options);
  auto runner = feed(simulator);
  ASSERT_TRUE(eventually([&] { return has_symbol(*runner, "AFTER"); }));
  EXPECT_TRUE(has_symbol(*runner, "BEFORE"));
  const std::set<std::string> symbols = runner->symbols();
  EXPECT_EQ(symbols.size(), *GetParam().applied == 0 ? 2u : 3u);
  if (*GetParam().applied != 0) {
    EXPECT_EQ(symbols.count(GetParam().applied), 1u);
  }
  EXPECT_TRUE(runner->connected());
  EXPECT_EQ(simulator.quic_handshakes(), 1u) << "one connection carried them all";
}

INSTANTIATE_TEST_SUITE_P(
    Table, QuicMessageStream,
    testing::Values(
        StreamCase{"good", framed(update_of("GOOD")), "GOOD"},
        StreamCase{"bytes_after_the_message", framed(update_of("HEAD")) + update_of("TAIL"),
                   "HEAD"},
        StreamCase{"empty_message", framed(0, ""), ""},
        StreamCase{"announced_over_the_limit", framed(2'000'001, update_of("OVER")), ""},
        StreamCase{"ends_before_its_length", framed(500, update_of("SHORT")), ""},
        StreamCase{"ends_inside_the_length", std::string("\0\0", 2), ""},
        StreamCase{"not_utf8", framed("{\"type\":\"update\",\"symbols\":[{\"sym\":\"\xff\"}]}"),
                   ""}),
    [](const testing::TestParamInfo<StreamCase>& param) { return std::string(param.param.name); });

// A message of exactly 2,000,000 bytes is read and applied; one byte more is not.
TEST_F(QuicFeed, MessageSizeLimit) {
  const std::string largest_head = update_of("LARGEST");
  const std::string largest = largest_head + std::string(2'000'000 - largest_head.size(), ' ');
  const std::string over_head = update_of("OVER");
  const std::string over = over_head + std::string(2'000'001 - over_head.size(), ' ');
  sim::SimOptions options = serving();
  options.quic.scripted_streams = {framed(over), framed(largest), framed(update_of("AFTER"))};
  options.quic.script_only = true;
  sim::Simulator simulator(options);
  auto runner = feed(simulator);
  ASSERT_TRUE(eventually([&] { return has_symbol(*runner, "AFTER"); }, 30s));
  EXPECT_TRUE(has_symbol(*runner, "LARGEST"));
  EXPECT_FALSE(has_symbol(*runner, "OVER"));
  EXPECT_EQ(simulator.quic_handshakes(), 1u);
}

// A stream the server resets halfway is dropped; the next one is applied.
TEST_F(QuicFeed, ResetStreamIsDropped) {
  sim::SimOptions options = serving();
  options.quic.reset_message = 2;
  sim::Simulator simulator(options);
  auto runner = feed(simulator);
  EXPECT_TRUE(eventually([&] { return runner->connected() && runner->symbols().size() == 20; }));
  EXPECT_EQ(simulator.quic_handshakes(), 1u);
}

// The server closing the connection ends the attempt; the rows stay and the next
// attempt connects again.
TEST_F(QuicFeed, ServerCloseEndsTheAttemptRowsStay) {
  sim::SimOptions options = serving();
  options.quic.close_after = 3;
  sim::Simulator simulator(options);
  auto runner = feed(simulator);
  ASSERT_TRUE(eventually([&] { return simulator.quic_handshakes() >= 3; }));
  EXPECT_EQ(runner->symbols().size(), 20u);
}

// Twenty thousand messages on one connection: the server gets a new stream
// for every one finished (or the feed would stall after the first hundred) and
// the memory in use stays flat while they pass.
TEST_F(QuicFeed, TwentyThousandMessagesOnOneConnectionMemoryFlat) {
#if defined(__SANITIZE_ADDRESS__)
  sim::SimOptions options = serving();
  options.rows_per_second = 0;  // flood, then a normal close
  options.flood_count = 20'000;
  sim::Simulator simulator(options);
  auto runner = feed(simulator);
  ASSERT_TRUE(eventually([&] { return runner->symbols().size() == 20; }));
  const std::size_t baseline = __sanitizer_get_current_allocated_bytes();
  std::size_t peak = baseline;
  // The simulator closes the connection only once all of them are acknowledged.
  EXPECT_TRUE(eventually(
      [&] {
        peak = std::max(peak, __sanitizer_get_current_allocated_bytes());
        return simulator.quic_handshakes() >= 2;
      },
      120s));
  const std::size_t growth = peak - baseline;
  EXPECT_LT(growth, 2u * 1024 * 1024) << "bytes in use grew by " << growth;
  RecordProperty("peak_growth_bytes", std::to_string(growth));
#else
  GTEST_SKIP() << "needs AddressSanitizer's allocator statistics";
#endif
}

// An IPv6 server is reached: the local socket takes the server's family.
TEST_F(QuicFeed, Ipv6ServerIsReached) {
  sim::SimOptions options = serving();
  options.quic.host = "::1";
  std::unique_ptr<sim::Simulator> simulator;
  try {
    simulator = std::make_unique<sim::Simulator>(options);
  } catch (const std::exception& e) {
    GTEST_SKIP() << "no IPv6 loopback here: " << e.what();
  }
  ASSERT_EQ(simulator->quic_url().rfind("quic://[::1]:", 0), 0u);
  auto runner = feed(*simulator);
  EXPECT_TRUE(eventually([&] { return runner->connected() && runner->symbols().size() == 20; }));
}

// Exactly these eleven signature schemes, in this order, in the ClientHello.
TEST_F(QuicFeed, OffersElevenSignatureSchemesInOrder) {
  sim::Simulator simulator(serving());
  auto runner = feed(simulator);
  ASSERT_TRUE(eventually([&] { return runner->connected(); }));
  const std::vector<std::uint16_t> expected{0x0401, 0x0501, 0x0601, 0x0403, 0x0503, 0x0603,
                                            0x0804, 0x0805, 0x0806, 0x0807, 0x0808};
  EXPECT_EQ(simulator.quic_client_hello_signature_schemes(), expected);
}

// Runs the coroutine that `start` returns on an io_context of its own thread and
// gives back its result, or `unfinished` when it has not ended within `limit`.
template <typename Result, typename Start>
Result run_to_end(Start start, Result unfinished, std::chrono::seconds limit) {
  boost::asio::io_context io;
  std::promise<Result> result;
  boost::asio::co_spawn(
      io, [&]() -> boost::asio::awaitable<void> { result.set_value(co_await start()); },
      boost::asio::detached);
  std::thread runner([&io] { io.run(); });
  auto future = result.get_future();
  if (future.wait_for(limit) == std::future_status::ready) unfinished = future.get();
  io.stop();
  runner.join();
  return unfinished;
}

// One attempt run directly, so the test sees why it ended.
QuicFailure attempt(const std::string& url, const std::string& roots,
                    std::chrono::seconds limit = 20s) {
  test::RecordingSink sink;
  return run_to_end([&] { return quic_connect_and_consume(url, "", sink, roots); },
                    QuicFailure{"the attempt did not end"}, limit);
}

struct Refusal {
  const char* name;
  std::optional<BadCertificate> certificate;  // none: the good one
  std::optional<std::string> alpn;
  const char* failure_starts_with;
};

void PrintTo(const Refusal& r, std::ostream* out) { *out << r.name; }

class QuicRefusal : public QuicFeed, public testing::WithParamInterface<Refusal> {};

// What the handshake refuses, and that no refusal ever reaches the key.
TEST_P(QuicRefusal, HandshakeFailsBeforeAnyKeyIsSent) {
  TestPki stranger;
  const std::optional<BadCertificate> bad = GetParam().certificate;
  sim::SimOptions options = serving(bad ? make_bad_certificate(*bad, pki_, stranger) : good_);
  options.quic.alpn = GetParam().alpn;
  sim::Simulator simulator(options);
  const QuicFailure failure = attempt(simulator.quic_url(), pki_.ca_pem());
  EXPECT_EQ(failure.text.rfind(GetParam().failure_starts_with, 0), 0u) << failure.text;
  EXPECT_TRUE(simulator.quic_auth_lines().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, QuicRefusal,
    testing::Values(Refusal{"unknown_ca", BadCertificate::unknown_ca, std::nullopt, kUnverified},
                    Refusal{"self_signed", BadCertificate::self_signed, std::nullopt, kUnverified},
                    Refusal{"expired", BadCertificate::expired, std::nullopt, kUnverified},
                    Refusal{"wrong_address", BadCertificate::wrong_name, std::nullopt, kUnverified},
                    Refusal{"other_protocol", std::nullopt, std::string("h3"), ""},
                    Refusal{"no_protocol", std::nullopt, std::string(""), ""}),
    [](const testing::TestParamInfo<Refusal>& param) { return std::string(param.param.name); });

boost::asio::awaitable<QuicConnection::Failure> open_and_handshake(QuicTarget target,
                                                                   std::string roots) {
  auto opened = QuicConnection::open(co_await boost::asio::this_coro::executor, target, roots);
  if (auto* failure = std::get_if<QuicFailure>(&opened)) co_return *failure;
  co_return co_await std::get<std::unique_ptr<QuicConnection>>(opened)->handshake();
}

// By name: the address is handed in directly, so the test does not depend on
// the machine's hosts file. The certificate names localhost only.
QuicConnection::Failure handshake_with(const sim::Simulator& simulator,
                                       const std::string& server_name, const std::string& roots) {
  const QuicTarget target{{boost::asio::ip::make_address("127.0.0.1"), simulator.quic_port()},
                          server_name};
  return run_to_end([&] { return open_and_handshake(target, roots); },
                    QuicConnection::Failure{QuicFailure{"the handshake did not end"}}, 20s);
}

TEST_F(QuicFeed, ServerNameIsChecked) {
  sim::Simulator simulator(
      serving(pki_.issue("by-name", CertRequest{"localhost", {"localhost"}, {}})));
  EXPECT_EQ(handshake_with(simulator, "localhost", pki_.ca_pem()), std::nullopt);
  const QuicConnection::Failure wrong =
      handshake_with(simulator, "elsewhere.example", pki_.ca_pem());
  ASSERT_TRUE(wrong.has_value());
  EXPECT_EQ(wrong->text.rfind(kUnverified, 0), 0u) << wrong->text;
  // Neither an address nor a host name: refused before anything is sent.
  const QuicConnection::Failure invalid = handshake_with(simulator, "bad name!", pki_.ca_pem());
  ASSERT_TRUE(invalid.has_value());
  EXPECT_EQ(invalid->text, "invalid server name: bad name!");
}

TEST_F(QuicFeed, BadUrlsFailTheAttempt) {
  EXPECT_EQ(attempt("QUIC://127.0.0.1:1", "x").text, "QUIC URL must start with quic://");
  EXPECT_EQ(attempt("quic://127.0.0.1", "x").text, "QUIC URL must include port: 127.0.0.1");
}

}  // namespace
}  // namespace tapewatch
