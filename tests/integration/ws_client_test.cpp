// The WebSocket feed task against small scripted servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "state/app.hpp"
#include "support/eventually.hpp"
#include "support/feed_runner.hpp"
#include "support/feed_texts.hpp"
#include "support/resolved_ws_attempt.hpp"
#include "support/scripted_ws_server.hpp"
#include "transport/feed_task.hpp"
#include "transport/ws_client.hpp"

namespace tapewatch {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::message;
using test::minimal_row;
using test::ScriptedWsServer;
using test::WsStep;

using FeedTask = test::FeedRunner;

const std::string kSnapshotAB = message("snapshot", minimal_row("A") + "," + minimal_row("B"));

TEST(WsFeed, RowsArriveAndConnectedTurnsTrue) {
  ScriptedWsServer server(
      {{WsStep::Text, kSnapshotAB}, {WsStep::Text, message("update", minimal_row("C"))}});
  FeedTask feed(server.url());
  ASSERT_TRUE(eventually([&] { return feed.symbols() == std::set<std::string>{"A", "B", "C"}; }));
  EXPECT_TRUE(feed.connected());
}

TEST(WsFeed, HandshakeCarriesOnlyTheStandardHeaders) {
  ScriptedWsServer server({});
  FeedTask feed(server.url("/api/ws/scanner?x=1&api_key=k%20ey"));
  ASSERT_TRUE(eventually([&] { return feed.connected(); }));
  const auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].target, "/api/ws/scanner?x=1&api_key=k%20ey");
  std::set<std::string> names;
  for (auto name : requests[0].header_names) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    names.insert(name);
  }
  EXPECT_EQ(names, (std::set<std::string>{"host", "upgrade", "connection", "sec-websocket-key",
                                          "sec-websocket-version"}));
}

// A clean close and a dropped connection both clear `connected`, keep the rows,
// and lead to a new attempt.
TEST(WsFeed, EndOfStreamKeepsRowsAndReconnects) {
  for (WsStep::Kind end : {WsStep::Close, WsStep::Drop}) {
    ScriptedWsServer server({{WsStep::Text, kSnapshotAB}, {end, ""}});
    FeedTask feed(server.url(), 300ms);
    ASSERT_TRUE(eventually([&] { return feed.symbols().size() == 2; }));
    ASSERT_TRUE(eventually([&] { return !feed.connected(); }));
    EXPECT_EQ(feed.symbols().size(), 2U);
    ASSERT_TRUE(eventually([&] { return server.requests().size() >= 2; }));
    const auto requests = server.requests();
    EXPECT_GE(requests[1].at - requests[0].at, 250ms);
  }
}

// Every message kind that yields text is applied: binary and ping payloads in
// valid UTF-8, and the reason of the server's close.
TEST(WsFeed, BinaryPingAndCloseReasonReachTheState) {
  const std::string ping_row =
      message("update", R"({"sym":"P","last":1,"vol":1,"hod":1,"hodc":0,"dvol":1,"tc":1,"vpm":1})");
  const std::string close_row =
      message("update", R"({"sym":"Q","last":1,"vol":1,"hod":1,"hodc":0,"dvol":1,"tc":1,"vpm":1})");
  ASSERT_LE(ping_row.size(), 125U);
  ASSERT_LE(close_row.size(), 123U);
  ScriptedWsServer server({{WsStep::Binary, message("update", minimal_row("B"))},
                           {WsStep::Binary, "\xFF\xFE not UTF-8"},
                           {WsStep::Text, "not a feed message"},
                           {WsStep::Ping, ping_row},
                           {WsStep::Close, close_row}});
  FeedTask feed(server.url(), 10s);
  EXPECT_TRUE(eventually([&] { return feed.symbols() == std::set<std::string>{"B", "P", "Q"}; }));
}

// A message of exactly the limit is applied, whatever its size; one byte more
// ends the attempt, and the rows already applied stay. The program's 64 MiB is
// scaled down to 1 MiB here; the limit is set on purpose, past Beast's default.
TEST(WsFeed, TheLargestMessageIsAppliedAndOneByteMoreEndsTheAttempt) {
  static_assert(kMaxWsMessageBytes == std::size_t{64} << 20U);
  constexpr std::size_t kLimit = std::size_t{1} << 20U;
  const auto padded_to = [](std::string text, std::size_t size) {
    text.insert(text.size() - 1, size - text.size(), ' ');  // JSON white space before the '}'
    return text;
  };
  ScriptedWsServer server(
      {{WsStep::Text, padded_to(kSnapshotAB, kLimit)},
       {WsStep::Text, padded_to(message("update", minimal_row("C")), kLimit + 1)}});
  FeedTask feed(server.url(), 10s, "", kIdleTimeout, kLimit);
  ASSERT_TRUE(eventually([&] { return feed.symbols().size() == 2; }, 30s));
  ASSERT_TRUE(eventually([&] { return !feed.connected(); }, 30s));
  EXPECT_EQ(feed.symbols(), (std::set<std::string>{"A", "B"}));
}

TEST(WsFeed, RefusedHandshakeRetriesWithTheSameUrl) {
  ScriptedWsServer server({}, 401);
  FeedTask feed(server.url("/api/ws/scanner?api_key=secret"), 50ms);
  ASSERT_TRUE(eventually([&] { return server.requests().size() >= 3; }));
  EXPECT_FALSE(feed.connected());
  for (const auto& request : server.requests()) {
    EXPECT_EQ(request.target, "/api/ws/scanner?api_key=secret");
  }
}

TEST(WsFeed, UnusableUrlsFailEveryAttemptQuietly) {
  for (const char* url : {"http://127.0.0.1:1/x", "ws://", "not a url", "ws://127.0.0.1:1/x"}) {
    FeedTask feed(url, 20ms);
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(feed.connected()) << url;
  }
}

// The addresses of one name are tried in order; the first that accepts is used.
TEST(WsFeed, ConnectsOnTheFirstAddressThatAccepts) {
  ScriptedWsServer server({{WsStep::Text, kSnapshotAB}});
  boost::asio::io_context io;
  // A port that refuses: bound, never listening.
  const auto loopback = boost::asio::ip::make_address("127.0.0.1");
  boost::asio::ip::tcp::socket closed(io);
  closed.open(boost::asio::ip::tcp::v4());
  closed.bind({loopback, 0});
  const WsEndpoint endpoint{false, "scanner.test", std::to_string(server.port()),
                            "/api/ws/scanner"};
  EXPECT_TRUE(test::ws_attempt_reaches(
      endpoint, {{loopback, closed.local_endpoint().port()}, {loopback, server.port()}}, "",
      [](const App& app) { return app.symbols.size() == 2; }));
}

// The program's own delay between attempts: five seconds, measured once.
TEST(WsFeed, RetriesEveryFiveSeconds) {
  ScriptedWsServer server({}, 401);
  FeedTask feed(server.url(),
                std::chrono::duration_cast<std::chrono::milliseconds>(FeedSettings{}.retry_delay));
  ASSERT_TRUE(eventually([&] { return server.requests().size() >= 2; }, 15s));
  const auto requests = server.requests();
  const auto gap = requests[1].at - requests[0].at;
  EXPECT_GE(gap, 4900ms);
  EXPECT_LT(gap, 8s);
}

}  // namespace
}  // namespace tapewatch
