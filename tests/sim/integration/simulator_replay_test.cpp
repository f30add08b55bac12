// A recording served by the simulator as if it were live, to a real WebSocket
// client on loopback that connects part-way through.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "replay_recording.hpp"
#include "scanner-sim/simulator.hpp"
#include "support/decoded.hpp"
#include "support/ws_test_client.hpp"

namespace tapewatch::sim {
namespace {

using namespace std::chrono_literals;
using test::Received;
using test::ReplayRecording;
using test::WsTestClient;

constexpr const char* kFeed = "/api/ws/scanner";

// Options for a replay of the recording at the given path, by default at its own speed and played
// once.
SimOptions replaying(const std::string& path, double speed = 1.0, bool loop = false) {
  SimOptions options;
  options.replay = ReplayOptions{path, speed, loop};
  return options;
}

// The next text that is no ping.
std::string next_feed_text(WsTestClient& client) {
  // Pings come on their own clock and are skipped, so the tests can compare the recorded messages
  // in order. Ten pings in a row count as a failure.
  for (int n = 0; n < 10; ++n) {
    const Received received = client.read();
    if (received.kind != Received::Kind::text) {
      ADD_FAILURE() << "no text: " << received.error;
      return {};
    }
    const auto message = test::decoded(received.payload);
    // A text that does not decode is returned too, so that the caller's comparison shows it
    // instead of it being skipped here.
    if (!message || !std::holds_alternative<Ping>(*message)) return received.payload;
  }
  ADD_FAILURE() << "only pings";
  return {};
}

// The rows of a snapshot text. For any other text it records a failure and returns no rows, and
// the caller carries on.
std::vector<SymbolRow> snapshot_rows(const std::string& text) {
  const auto message = test::decoded(text);
  if (!message || !std::holds_alternative<Snapshot>(*message)) {
    ADD_FAILURE() << "not a snapshot: " << text;
    return {};
  }
  return std::get<Snapshot>(*message).symbols;
}

TEST(SimulatorReplay, LateClientGetsTheReplayedStateThenTheRecordedUpdates) {
  const ReplayRecording recording("late_ws");
  Simulator simulator(replaying(recording.path()));
  std::this_thread::sleep_for(500ms);  // between the first messages and those at 2 s

  WsTestClient client;
  ASSERT_TRUE(client.connect(simulator.port(), kFeed).upgraded);
  // The snapshot is compared by its decoded rows, the messages after it as exact text: they must
  // arrive just as they were recorded.
  EXPECT_EQ(snapshot_rows(next_feed_text(client)), ReplayRecording::early_rows());
  EXPECT_EQ(next_feed_text(client), ReplayRecording::after_hours());
  for (const std::string& update : ReplayRecording::later_updates())
    EXPECT_EQ(next_feed_text(client), update);

  // Connects once the first client has read the last update, so the replay has run its course. The
  // simulator must still accept clients then and open with the state the recording ended in.
  WsTestClient after_the_end;
  ASSERT_TRUE(after_the_end.connect(simulator.port(), kFeed).upgraded);
  EXPECT_EQ(snapshot_rows(next_feed_text(after_the_end)), ReplayRecording::final_rows());
}

TEST(SimulatorReplay, LoopPlaysTheRecordingAgainFromItsSnapshot) {
  const ReplayRecording recording("loop");
  Simulator simulator(replaying(recording.path(), 8.0, true));  // a pass every 250 ms
  WsTestClient client;
  ASSERT_TRUE(client.connect(simulator.port(), kFeed).upgraded);
  // Only checked to be a snapshot. The moment of connecting within a pass is not fixed, so its
  // rows cannot be foretold.
  snapshot_rows(next_feed_text(client));

  // Counting starts only after the recording's last update has gone by, so a snapshot counted here
  // begins a new pass. Each must show the recording's first rows again, not the state the previous
  // pass ended in.
  int snapshots_after_the_last_update = 0;
  bool last_update_seen = false;
  for (int n = 0; n < 40 && snapshots_after_the_last_update < 2; ++n) {
    const std::string text = next_feed_text(client);
    if (text == ReplayRecording::later_updates().back()) last_update_seen = true;
    const auto message = test::decoded(text);
    if (last_update_seen && message && std::holds_alternative<Snapshot>(*message)) {
      EXPECT_EQ(snapshot_rows(text),
                std::vector<SymbolRow>({ReplayRecording::row("A", 1), ReplayRecording::row("B", 1),
                                        ReplayRecording::row("C", 1)}));
      ++snapshots_after_the_last_update;
    }
  }
  EXPECT_EQ(snapshots_after_the_last_update, 2) << "two more passes";
}

}  // namespace
}  // namespace tapewatch::sim
