// The fault options, each as a client sees it on the wire.
#include <gtest/gtest.h>

#include <functional>

#include "scanner-sim/simulator.hpp"
#include "support/decoded.hpp"
#include "support/ws_test_client.hpp"

namespace tapewatch::sim {
namespace {

using test::Received;
using test::WsTestClient;

// What the client expects next.
enum class Expect { feed_text, feed_binary, junk, closed, dropped };

// One row of the table below. The set function edits the Faults before the simulator is built, and
// the sequence holds one entry for each read the client makes. Reading stops after the last entry,
// so a case says nothing about what may follow: the binary one vouches for its first three
// messages and no more.
struct FaultCase {
  const char* name;
  std::function<void(Faults&)> set;
  std::vector<Expect> sequence;
};

// Both texts are set into the Faults by the table and compared in the test body, so one constant
// serves both sides and they cannot drift apart.
constexpr const char* kReason = "down for maintenance";
constexpr const char* kJunk = "<html>not json</html>";

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FaultCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class SimulatorFaults : public ::testing::TestWithParam<FaultCase> {};

// Walks the sequence in step with the wire: one read for each expected entry, in order, so an
// additional, missing or swapped message shows up at the entry where it happens. The faults are
// set before the simulator is constructed from the options.
TEST_P(SimulatorFaults, ClientSeesExactlyTheScriptedSequence) {
  SimOptions options;
  options.symbols = 10;
  options.update_interval = std::chrono::milliseconds(10);
  options.rows_per_second = 500;
  GetParam().set(options.faults);
  Simulator simulator(options);
  WsTestClient client;
  ASSERT_TRUE(client.connect(simulator.port(), "/api/ws/scanner").upgraded);

  int step = 0;
  for (const Expect expected : GetParam().sequence) {
    const Received received = client.read(std::chrono::seconds(5));
    // The trace lives for one turn of the loop and names the message by its place, counted from 1.
    // The payload is cut to 80 characters to keep long feed texts out of the failure output, and
    // the error text covers reads that brought no payload.
    SCOPED_TRACE("message " + std::to_string(++step) + ": " + received.payload.substr(0, 80) +
                 received.error);
    switch (expected) {
      case Expect::feed_text:
      case Expect::feed_binary:
        // Text and binary feed messages share this branch because only the frame kind differs; the
        // payload must decode either way.
        EXPECT_EQ(received.kind,
                  expected == Expect::feed_text ? Received::Kind::text : Received::Kind::binary);
        EXPECT_TRUE(test::decoded(received.payload));
        break;
      case Expect::junk:
        EXPECT_EQ(received.kind, Received::Kind::text);
        EXPECT_EQ(received.payload, kJunk);
        break;
      case Expect::closed:
        EXPECT_EQ(received.kind, Received::Kind::closed);
        EXPECT_EQ(received.payload, kReason);
        break;
      case Expect::dropped:
        EXPECT_EQ(received.kind, Received::Kind::failed);
        // The failed kind alone does not settle it: a connection that merely went silent for the
        // five seconds must not pass as a dropped one.
        EXPECT_NE(received.error, "timed out");
        break;
    }
  }
}

using enum Expect;
INSTANTIATE_TEST_SUITE_P(Faults, SimulatorFaults,
                         ::testing::Values(FaultCase{"close_after_3",
                                                     [](Faults& f) {
                                                       // The count covers messages sent before the close
                                                       // frame, the snapshot among them: three texts arrive
                                                       // and the fourth read finds the close with its
                                                       // reason.
                                                       f.close_after = 3;
                                                       f.close_reason = kReason;
                                                     },
                                                     {feed_text, feed_text, feed_text, closed}},
                                           FaultCase{"close_at_once",
                                                     [](Faults& f) {
                                                       // Zero is a real count here and does not mean "off":
                                                       // the close comes before even the snapshot.
                                                       f.close_after = 0;
                                                       f.close_reason = kReason;
                                                     },
                                                     {closed}},
                                           FaultCase{"drop_after_2",
                                                     [](Faults& f) { f.drop_after = 2; },
                                                     {feed_text, feed_text, dropped}},
                                           FaultCase{"junk_every_2",
                                                     [](Faults& f) {
                                                       // Junk follows every second feed message and comes
                                                       // on top of the feed instead of replacing any of it:
                                                       // feed, feed, junk, feed, feed, junk.
                                                       f.junk_every = 2;
                                                       f.junk_text = kJunk;
                                                     },
                                                     {feed_text, feed_text, junk, feed_text,
                                                      feed_text, junk}},
                                           FaultCase{"junk_counts_toward_close",
                                                     [](Faults& f) {
                                                       f.junk_every = 1;
                                                       f.junk_text = kJunk;
                                                       // Junk messages use up the close count too. With
                                                       // junk after each feed message the count runs feed
                                                       // 1, junk 2, feed 3, junk 4, and then the close.
                                                       // Were only feed messages counted, the client would
                                                       // read eight messages before it.
                                                       f.close_after = 4;
                                                       f.close_reason = kReason;
                                                     },
                                                     {feed_text, junk, feed_text, junk, closed}},
                                           FaultCase{"binary",
                                                     [](Faults& f) { f.binary = true; },
                                                     {feed_binary, feed_binary, feed_binary}}),
                         [](const ::testing::TestParamInfo<FaultCase>& param_info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names and wants them unique, which binds the name of every row in the
                           // table.
                           return std::string(param_info.param.name);
                         });

// Pings here are WebSocket control frames, which the client collects on the side while it reads.
// They never surface as a message of their own, so each read in the loop must still return a text.
TEST(SimulatorWsPing, PingsCarryTheGivenPayload) {
  SimOptions options;
  options.symbols = 10;
  options.ping_interval = std::chrono::milliseconds(20);
  options.faults.ws_ping_payload = "are you there?";
  Simulator simulator(options);
  WsTestClient client;
  ASSERT_TRUE(client.connect(simulator.port(), "/api/ws/scanner").upgraded);
  // The control callback sees pings while a read waits.
  for (int n = 0; n < 20 && client.pings().size() < 2; ++n)
    ASSERT_EQ(client.read().kind, Received::Kind::text);
  // The loop ends at two pings or after 20 texts, whichever is first, so this check tells the two
  // endings apart. Two are asked for to show that the ping repeats.
  ASSERT_GE(client.pings().size(), 2U);
  for (const auto& payload : client.pings()) EXPECT_EQ(payload, "are you there?");
}

}  // namespace
}  // namespace tapewatch::sim
