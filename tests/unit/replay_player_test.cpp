/*
 * Plays recorded feeds from files into an App and checks the state they leave there. Helper
 * functions build the lines, the file is indexed, and a Player then sends its events through
 * AppFeedSink. Player and sink share one EventClock, so the times kept in the App are recorded
 * ones and compare exactly. One test steps forward through two runs; the other jumps about in a
 * longer recording, plain and compressed, and holds the result against a fresh player that went
 * straight to the same second.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app_feed_sink.hpp"
#include "replay/player.hpp"
#include "support/feed_texts.hpp"
#include "support/recordings.hpp"

namespace tapewatch::replay {
namespace {

using test::attempt_line;
using test::connected_line;
using test::ended_line;
using test::msg_line;
using test::start_line;

// The time of test::recorded_at(second), before the first line too.
RecordedTime at_second(int second) {
  return *parse_recorded_time(test::recorded_at(0)) + std::chrono::seconds(second);
}

// A player over `path` into a fresh App, through the program's own sink.
struct Replay {
  explicit Replay(const std::string& path) {
    std::string error;
    auto index = index_recording(path, error);
    EXPECT_TRUE(index) << error;
    auto clock = std::make_shared<EventClock>();
    // The lambda holds its own shared_ptr to the clock the player gets, so the clock outlives
    // whichever of the two goes first.
    player = std::make_unique<Player>(
        RecordingReader::open(path, error), std::move(*index), app,
        std::make_shared<AppFeedSink>(app, [clock] { return clock->read(); }), clock);
  }

  // Initialized before the constructor body uses it, and destroyed after `player`, which is
  // declared below it.
  AppHandle app = make_shared_app(50);
  std::unique_ptr<Player> player;
};

// Copies the rows in table order, so comparing two results checks the order of the symbols as well
// as their contents.
std::vector<SymbolRow> rows_of(const App& app) {
  std::vector<SymbolRow> rows;
  for (std::size_t i = 0; i < app.symbols.size(); ++i) rows.push_back(app.symbols.row(i));
  return rows;
}

using ReplayFiles = test::RecordingFiles;

TEST_F(ReplayFiles, DrivesTheAppThroughTheDecodeAndApplyPath) {
  const std::string path = write(
      "day.jsonl", start_line(0) + attempt_line(0) + connected_line(1) +
                       msg_line(2, test::kSnapshotExample) + msg_line(3, test::kUpdateExample) +
                       msg_line(4, test::kAfterHoursExample) +
                       ended_line(5, "closed", "the server closed the feed", 1500) +
                       start_line(10, "wss://other/api/ws/scanner") + attempt_line(10));
  Replay r(path);
  const App& app = r.app->app;

  // The end is inclusive: the snapshot stamped second 2 is applied by this call.
  r.player->play_until(at_second(2));
  EXPECT_TRUE(app.connected);
  ASSERT_EQ(app.symbols.size(), 2U);
  EXPECT_EQ(app.symbols.at("ABCD").last, 12.34);
  EXPECT_EQ(app.feed.transport, "WebSocket");
  EXPECT_EQ(app.feed.url, "wss://sim/api/ws/scanner");
  EXPECT_EQ(app.feed.connected_at, recorded_clock(at_second(1)).wall);

  r.player->play_until(at_second(4));
  EXPECT_EQ(app.symbols.at("ABCD").last, 12.61);
  ASSERT_EQ(app.ah_rows.size(), 1U);
  EXPECT_EQ(app.ah_rows[0].sym, "MNOP");
  // One snapshot, one update and one after-hours list; connection events do not count as messages.
  EXPECT_EQ(app.feed.messages.load(), 3U);

  r.player->play_until(at_second(5));
  EXPECT_FALSE(app.connected);
  EXPECT_EQ(app.feed.last_end, (AttemptEnd{AttemptEndKind::closed, "the server closed the feed"}));
  // The retry lands on the recording's clock: 1.5 s after the end.
  EXPECT_EQ(app.feed.next_attempt_at,
            recorded_clock(at_second(5) + std::chrono::milliseconds(1500)).steady);

  // A new run starts from nothing.
  EXPECT_FALSE(r.player->play_until(at_second(10)));
  EXPECT_TRUE(app.symbols.empty());
  EXPECT_TRUE(app.ah_rows.empty());
  EXPECT_FALSE(app.connected);
  // The start and attempt lines share second 10: the start clears the old run's count, then the
  // attempt brings it to 1.
  EXPECT_EQ(app.feed.attempts, 1U);
  EXPECT_EQ(app.feed.messages.load(), 0U);
  EXPECT_EQ(app.feed.last_end, std::nullopt);
  EXPECT_EQ(app.feed.url, "wss://other/api/ws/scanner");
}

// Two runs, each with reconnects, snapshots, after-hours lists and updates
// that add and change rows.
std::string long_recording() {
  const auto rows = [](int second, int count) {
    std::string list;
    for (int i = 0; i < count; ++i) {
      if (i > 0) list += ",";
      // The symbol depends on the second, so lists overlap in part: second 3's snapshot lacks S28
      // and S31, which second 4 adds, but holds S2 and S5, which second 6 changes. The name
      // carries the second, so a row left over from another moment shows up as a difference.
      list += test::minimal_row("S" + std::to_string((second * 7 + i * 3) % 40),
                                R"(,"name":"n)" + std::to_string(second) + "\"");
    }
    return list;
  };
  std::string lines;
  for (int run = 0; run < 2; ++run) {
    const int base = run * 300;
    lines += start_line(base) + attempt_line(base) + connected_line(base + 1);
    for (int s = base + 2; s < base + 260; ++s) {
      if (s % 100 == 0) {
        // The connection returns one second later, so second 100 itself ends disconnected and 101
        // connected; the jumps below land on both.
        lines += ended_line(s, "closed", "lost", 800) + attempt_line(s) + connected_line(s + 1);
        continue;
      }
      if (s % 100 == 2 || s % 100 == 3) {
        lines += msg_line(s, test::message("snapshot", rows(s, 12)));
      } else if (s % 45 == 7) {
        lines += msg_line(s, R"({"type":"afterhours","symbols":[{"sym":"AH)" + std::to_string(s) +
                                 R"(","last":1,"prev":1,"chg":0,"vol":1,"dvol":1}]})");
      } else {
        lines += msg_line(s, test::message("update", rows(s, 2)));
      }
    }
  }
  return lines;
}

// Frames of about 20 lines each: positions in the middle of frames.
std::string in_frames(const std::string& lines) {
  std::string out;
  std::size_t from = 0;
  int count = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The count moves only on a newline, so a frame closes after its 20th line with the newline
    // included. 41 lines give frames of 20, 20 and 1.
    if (lines[i] == '\n' && ++count % 20 == 0) {
      out += test::zstd_frame(lines.substr(from, i + 1 - from));
      from = i + 1;
    }
  }
  return out + test::zstd_frame(lines.substr(from));
}

TEST_F(ReplayFiles, AJumpGivesTheStateOfAStraightReplay) {
  const std::string lines = long_recording();
  for (const std::string& path :
       {write("day.jsonl", lines), write("day.jsonl.zst", in_frames(lines))}) {
    SCOPED_TRACE(path);
    Replay jumper(path);
    for (const int second :
         {600, 350, 302, 300, 299, 203, 160, 104, 103, 101, 100, 99, 52, 3, 2, 1, 0, -30}) {
      SCOPED_TRACE(second);
      // A jump before the recording lands on its first moment.
      Replay straight(path);
      straight.player->play_until(at_second(std::max(second, 0)));
      // Moves ahead so that the jump has to undo something: for 302 the jumper, left at 350, plays
      // on to 362 and then goes back 60 seconds. The same jumper serves the whole list, so state
      // left by an earlier jump would show too.
      jumper.player->play_until(at_second(second + 60));
      EXPECT_EQ(jumper.player->jump(at_second(second)), at_second(std::max(second, 0)));
      const App& want = straight.app->app;
      const App& got = jumper.app->app;
      EXPECT_EQ(rows_of(got), rows_of(want));
      EXPECT_EQ(got.ah_rows, want.ah_rows);
      EXPECT_EQ(got.connected, want.connected);
      EXPECT_EQ(got.feed.attempts, want.feed.attempts);
      EXPECT_EQ(got.feed.last_end, want.feed.last_end);
      EXPECT_EQ(got.feed.messages.load(), want.feed.messages.load());
      EXPECT_EQ(got.feed.changed_at, want.feed.changed_at);
    }
  }
}

}  // namespace
}  // namespace tapewatch::replay
