// The simulator's feed as a real WebSocket client on loopback receives it.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "scanner-sim/simulator.hpp"
#include "support/decoded.hpp"
#include "support/ws_test_client.hpp"

namespace tapewatch::sim {
namespace {

using namespace std::chrono_literals;
using test::decoded;
using test::Received;
using test::WsTestClient;

constexpr const char* kFeed = "/api/ws/scanner";

// A small market on short clocks, so that every kind of message comes within a second.
SimOptions quick_market() {
  SimOptions options;
  options.symbols = 60;
  options.seed = 7;
  // Spread evenly over updates 20 ms apart, 2000 rows a second come to about 40 rows an update,
  // which is what lets a test expect more than one row in each.
  options.rows_per_second = 2000;
  options.update_interval = 20ms;
  options.afterhours_interval = 60ms;
  options.ping_interval = 80ms;
  return options;
}

// Reads one message and decodes it, recording a failure if it is no text or does not decode. The
// ASSERT macros cannot be used in a function that returns a value, so the caller gets a Ping in
// place of a bad message and carries on; a caller that depends on the type has to assert it.
WsMessage read_message(WsTestClient& client) {
  const Received received = client.read();
  EXPECT_EQ(received.kind, Received::Kind::text) << received.error;
  auto message = decoded(received.payload);
  EXPECT_TRUE(message) << received.payload.substr(0, 200);
  return message ? *message : WsMessage(Ping{});
}

TEST(SimulatorFeed, SnapshotFirstThenUpdatesAfterHoursAndPingsThatDecode) {
  Simulator simulator(quick_market());
  WsTestClient client;
  ASSERT_TRUE(client.connect(simulator.port(), kFeed).upgraded);

  const WsMessage first = read_message(client);
  ASSERT_TRUE(std::holds_alternative<Snapshot>(first));
  // A set, so that its size of 60 shows the symbols to be distinct as well as complete. It is also
  // the reference for every later row: updates and gainers may name only symbols the snapshot
  // introduced.
  std::set<std::string> symbols;
  for (const auto& row : std::get<Snapshot>(first).symbols) symbols.insert(row.sym);
  EXPECT_EQ(symbols.size(), 60U);

  bool update_seen = false;
  bool afterhours_seen = false;
  bool ping_seen = false;
  // Stops as soon as all three kinds have come. The limit of 300 messages keeps the test finite if
  // one of them never does, and the flags checked after the loop then say which.
  for (int n = 0; n < 300 && !(update_seen && afterhours_seen && ping_seen); ++n) {
    const WsMessage message = read_message(client);
    if (const auto* update = std::get_if<Update>(&message)) {
      update_seen = true;
      EXPECT_GT(update->symbols.size(), 1U) << "updates come batched";
      for (const auto& row : update->symbols) EXPECT_TRUE(symbols.count(row.sym)) << row.sym;
    } else if (const auto* gainers = std::get_if<AfterHoursGainers>(&message)) {
      afterhours_seen = true;
      EXPECT_FALSE(gainers->symbols.empty());
      for (const auto& row : gainers->symbols) EXPECT_TRUE(symbols.count(row.sym)) << row.sym;
    } else if (std::holds_alternative<Ping>(message)) {
      ping_seen = true;
    } else {
      ADD_FAILURE() << "a second snapshot";
    }
  }
  EXPECT_TRUE(update_seen);
  EXPECT_TRUE(afterhours_seen);
  EXPECT_TRUE(ping_seen);
}

// The seed makes the market: every simulator of one seed opens the same.
TEST(SimulatorFeed, EverySimulatorOfASeedOpensTheSameMarket) {
  // Each call runs a simulator and a client of its own, both gone when it returns, so no market
  // state passes from one call to the next.
  const auto first_snapshot = [](const SimOptions& options) {
    Simulator simulator(options);
    WsTestClient client;
    EXPECT_TRUE(client.connect(simulator.port(), kFeed).upgraded);
    return read_message(client);
  };
  // Differs from the quick market in its seed alone, so a different snapshot can only come from
  // the seed.
  SimOptions reseeded = quick_market();
  reseeded.seed = 8;
  const WsMessage seeded = first_snapshot(quick_market());
  ASSERT_TRUE(std::holds_alternative<Snapshot>(seeded));
  // The whole message is compared, every field of every row. This holds only as long as nothing
  // that depends on timing changes the rows before the first snapshot is built.
  EXPECT_EQ(first_snapshot(quick_market()), seeded);
  EXPECT_NE(first_snapshot(reseeded), seeded);
}

// One market for every connection: a client that reconnects finds it where
// it left it, volumes, trade counts and HOD counts grown, never gone back.
TEST(SimulatorFeed, AReconnectingClientFindsTheMarketMovedOnNotReset) {
  Simulator simulator(quick_market());
  // Two views of the first connection: opening stays as the snapshot gave it, while seen takes in
  // each update and ends as the last state this client knew.
  std::map<std::string, SymbolRow> opening;
  std::map<std::string, SymbolRow> seen;
  {
    // The inner scope ends this client, and with it the connection, before the second one is made.
    // The simulator is declared outside and lives on.
    WsTestClient client;
    ASSERT_TRUE(client.connect(simulator.port(), kFeed).upgraded);
    // The counter moves only on an update, so gainers and pings in between do not shorten the run.
    for (int updates = 0; updates < 10;) {
      const WsMessage message = read_message(client);
      if (const auto* snapshot = std::get_if<Snapshot>(&message)) {
        for (const auto& row : snapshot->symbols) seen[row.sym] = row;
        // Copied while seen holds nothing but the snapshot; the updates that follow no longer
        // touch it.
        opening = seen;
      } else if (const auto* update = std::get_if<Update>(&message)) {
        for (const auto& row : update->symbols) seen[row.sym] = row;
        ++updates;
      }
    }
  }
  WsTestClient again;
  ASSERT_TRUE(again.connect(simulator.port(), kFeed).upgraded);
  const WsMessage first = read_message(again);
  ASSERT_TRUE(std::holds_alternative<Snapshot>(first));
  const auto& rows = std::get<Snapshot>(first).symbols;
  ASSERT_EQ(rows.size(), seen.size());
  bool moved = false;
  for (const SymbolRow& row : rows) {
    const SymbolRow& before = seen.at(row.sym);
    // Not strictly greater: a symbol that did not trade between the last update and the reconnect
    // keeps its figures. The check at the end of the loop is the one that demands movement.
    EXPECT_GE(row.vol, before.vol) << row.sym;
    EXPECT_GE(row.tc, before.tc) << row.sym;
    EXPECT_GE(row.hodc, before.hodc) << row.sym;
    EXPECT_GE(row.hod, before.hod) << row.sym;
    // Measured against the opening and not the last state seen, since a market started over from
    // its seed would show the opening volumes again. One symbol with a larger volume is enough.
    moved = moved || row.vol > opening.at(row.sym).vol;
  }
  EXPECT_TRUE(moved) << "the second snapshot is the seeded market again";
}

// A row rate of zero turns the paced feed into a flood, which then follows its own two settings:
// rows in each update and number of updates.
TEST(SimulatorFeed, FloodSendsItsCountOfUpdatesThenClosesNormally) {
  SimOptions options = quick_market();
  options.rows_per_second = 0;
  options.flood_rows_per_update = 3;
  options.flood_count = 50;
  Simulator simulator(options);
  WsTestClient client;
  ASSERT_TRUE(client.connect(simulator.port(), kFeed).upgraded);
  ASSERT_TRUE(std::holds_alternative<Snapshot>(read_message(client)));
  // The after-hours and ping intervals are still set in these options, yet each of the 50 messages
  // after the snapshot must be an update of exactly three rows. Anything slipped in between fails
  // here.
  for (int n = 0; n < 50; ++n) {
    const WsMessage message = read_message(client);
    ASSERT_TRUE(std::holds_alternative<Update>(message)) << n;
    EXPECT_EQ(std::get<Update>(message).symbols.size(), 3U);
  }
  const Received end = client.read();
  EXPECT_EQ(end.kind, Received::Kind::closed);
  EXPECT_EQ(end.payload, "flood complete");
}

TEST(SimulatorFeed, ServesSeveralClientsAtOnce) {
  Simulator simulator(quick_market());
  // Held by pointer, so that a growing vector moves the pointers and leaves the connected clients
  // where they are.
  std::vector<std::unique_ptr<WsTestClient>> clients;
  for (int n = 0; n < 4; ++n) {
    clients.push_back(std::make_unique<WsTestClient>());
    ASSERT_TRUE(clients.back()->connect(simulator.port(), kFeed).upgraded);
  }
  // All four are connected before the first is read, so the sessions overlap. Each must open with
  // its own snapshot followed by the gainers, whatever the others have received by then.
  for (auto& client : clients) {
    EXPECT_TRUE(std::holds_alternative<Snapshot>(read_message(*client)));
    EXPECT_TRUE(std::holds_alternative<AfterHoursGainers>(read_message(*client)));
  }
  EXPECT_EQ(simulator.sessions_accepted(), 4U);
}

// A connection still in its handshake and a streaming one both end with stop().
TEST(SimulatorFeed, StopEndsEveryConnection) {
  Simulator simulator(quick_market());
  WsTestClient client;
  ASSERT_TRUE(client.connect(simulator.port(), kFeed).upgraded);
  ASSERT_TRUE(std::holds_alternative<Snapshot>(read_message(client)));

  // A bare TCP connection that never sends its HTTP request, which leaves the server waiting in
  // the handshake. The kernel completes the connect by itself, so success here does not mean that
  // the server has accepted it.
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(simulator.port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  // Bounds the recv below: if stop() left this socket open, the call would fail after five seconds
  // with an error other than a reset, and the test would fail instead of hanging.
  const timeval give_up{5, 0};
  ::setsockopt(silent, SOL_SOCKET, SO_RCVTIMEO, &give_up, sizeof give_up);

  simulator.stop();
  // Closed whether or not the server had accepted it yet: an end of stream or a reset.
  char byte = 0;
  const auto got = ::recv(silent, &byte, 1, 0);
  // Saved at once, because later calls may overwrite errno, and read only when recv failed, since
  // it means nothing otherwise.
  const int error = got < 0 ? errno : 0;
  EXPECT_TRUE(got == 0 || error == ECONNRESET)
      << "recv gave " << got << ", " << std::strerror(error);
  ::close(silent);
  Received received;
  // Texts sent before the stop may still be waiting in the socket, so they are read off until
  // something else turns up. The end must then be a failed read that is neither a close frame nor
  // a timeout.
  for (int n = 0; n < 1000; ++n) {
    received = client.read(2s);
    if (received.kind != Received::Kind::text) break;
  }
  EXPECT_EQ(received.kind, Received::Kind::failed);
  EXPECT_NE(received.error, "timed out");
}

}  // namespace
}  // namespace tapewatch::sim
