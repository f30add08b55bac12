// A recording played back as the simulator's market: the state at each moment,
// what each connection is handed, the pace, the speed and the loop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "feed/encode.hpp"
#include "scanner-sim/replay/replayed_market.hpp"
#include "support/decoded.hpp"
#include "support/recordings.hpp"

namespace tapewatch::sim {
namespace {

using namespace std::chrono_literals;
using Clock = ReplayedMarket::Clock;

SymbolRow row(const std::string& sym, std::int64_t vol) {
  SymbolRow r;
  r.sym = sym;
  r.last = 10.0;
  r.vol = vol;
  return r;
}

std::string snapshot_of(std::vector<SymbolRow> rows) { return encode_ws_message(Snapshot{rows}); }
std::string update_of(std::vector<SymbolRow> rows) { return encode_ws_message(Update{rows}); }

const std::string kAfterHours =
    encode_ws_message(AfterHoursGainers{{AhRow{"X", std::nullopt, 5, 4, 25, 100, 500}}});

// Seconds 0-5 of a recording: a snapshot, an update, an after-hours list, a
// ping and a text that is no feed message, an update with a new symbol, and a
// snapshot that replaces everything.
std::vector<RecordedMessage> recording() {
  return {{0s, snapshot_of({row("A", 1), row("B", 1)})},
          {1s, update_of({row("A", 2)})},
          {2s, kAfterHours},
          {3s, R"({"type":"ping"})"},
          {3s, "not a feed message"},
          {4s, update_of({row("C", 1)})},
          {5s, snapshot_of({row("D", 1)})}};
}

std::vector<std::string> texts(const std::vector<ReplayedMarket::Message>& messages) {
  std::vector<std::string> out;
  for (const auto& message : messages) out.push_back(message.text);
  return out;
}

class ReplayedMarketTest : public testing::Test {
 protected:
  ReplayedMarket& play(ReplayOptions options) {
    market_.emplace(messages_in_memory(recording()), options, start_);
    return *market_;
  }

  const Clock::time_point start_ = Clock::now();
  std::optional<ReplayedMarket> market_;
};

TEST_F(ReplayedMarketTest, ConnectionsGetTheStateOfTheirMomentThenTheRecordedTexts) {
  ReplayedMarket& market = play({});
  ReplayedMarket::Watcher early(market);
  EXPECT_EQ(texts(early.start(start_ + 1500ms)),
            std::vector<std::string>{snapshot_of({row("A", 2), row("B", 1)})})
      << "no after-hours list before the first";
  EXPECT_EQ(market.next_due(), start_ + 2s);

  EXPECT_EQ(texts(early.take(start_ + 4500ms)),
            (std::vector<std::string>{kAfterHours, update_of({row("C", 1)})}))
      << "pings and other texts skipped";

  ReplayedMarket::Watcher late(market);
  EXPECT_EQ(texts(late.start(start_ + 4500ms)),
            (std::vector<std::string>{snapshot_of({row("A", 2), row("B", 1), row("C", 1)}),
                                      kAfterHours}));
  EXPECT_TRUE(late.take(start_ + 4900ms).empty());

  const auto last = std::vector<std::string>{snapshot_of({row("D", 1)})};
  EXPECT_EQ(texts(early.take(start_ + 5s)), last);
  EXPECT_EQ(texts(late.take(start_ + 5s)), last);
  EXPECT_EQ(market.next_due(), Clock::time_point::max()) << "played once";
  EXPECT_TRUE(early.take(start_ + 100s).empty());
}

TEST_F(ReplayedMarketTest, SpeedScalesThePace) {
  ReplayedMarket& market = play({.file = "", .speed = 4.0});
  ReplayedMarket::Watcher watcher(market);
  watcher.start(start_ + 1100ms);  // 4.4 s of the recording
  EXPECT_EQ(market.rows(), (std::vector<SymbolRow>{row("A", 2), row("B", 1), row("C", 1)}));
  EXPECT_EQ(market.next_due(), start_ + 1250ms);
}

TEST_F(ReplayedMarketTest, LoopStartsAgainAtTheEndAndSkipsPassesNobodyWatched) {
  ReplayedMarket& market = play({.file = "", .loop = true});
  ReplayedMarket::Watcher watcher(market);
  watcher.start(start_ + 4500ms);
  EXPECT_EQ(
      texts(watcher.take(start_ + 6500ms)),
      (std::vector<std::string>{snapshot_of({row("D", 1)}), snapshot_of({row("A", 1), row("B", 1)}),
                                update_of({row("A", 2)})}))
      << "the second pass starts where the first ends";
  EXPECT_EQ(market.next_due(), start_ + 7s);

  watcher.start(start_ + 100h + 4500ms);  // 100 h is a whole number of 5 s passes
  EXPECT_EQ(market.rows(), (std::vector<SymbolRow>{row("A", 2), row("B", 1), row("C", 1)}));
  EXPECT_EQ(market.next_due(), start_ + 100h + 5s);
}

TEST_F(ReplayedMarketTest, AsFastAsItGoesPlaysOnePassAtATime) {
  ReplayedMarket& once = play({.file = "", .speed = 0.0});
  ReplayedMarket::Watcher watcher(once);
  watcher.start(start_);
  EXPECT_EQ(once.rows(), std::vector<SymbolRow>{row("D", 1)});
  EXPECT_EQ(once.next_due(), Clock::time_point::max());

  ReplayedMarket looping(messages_in_memory(recording()), {.file = "", .speed = 0.0, .loop = true},
                         start_);
  ReplayedMarket::Watcher fast(looping);
  ReplayedMarket::Watcher stalled(looping);
  fast.start(start_);
  stalled.start(start_);
  EXPECT_LE(looping.next_due(), start_) << "always due";
  // Two passes: the one played when the stalled watcher started, and its own.
  EXPECT_EQ(fast.take(start_).size(), 10u) << "a pass: two snapshots, two updates, one list";
  for (int pass = 0; pass < 100; ++pass) fast.take(start_);
  EXPECT_EQ(texts(stalled.take(start_)),
            (std::vector<std::string>{snapshot_of({row("D", 1)}), kAfterHours}))
      << "a watcher far behind gets the state again instead of every text";
}

// A recording file is read as it plays, from its start again for each pass:
// the texts and offsets it holds in memory are those. A file gone before the
// next pass ends the loop, where reading it again and again would spin.
TEST_F(ReplayedMarketTest, AFileIsReadAsItPlaysAndAGoneFileEndsTheLoop) {
  const std::string path =
      testing::TempDir() + "sim_replayed_" + std::to_string(::getpid()) + ".jsonl";
  std::string lines = test::start_line(0) + test::connected_line(0);
  for (const RecordedMessage& message : recording()) {
    lines += test::msg_line(static_cast<int>(message.offset / 1s), message.text);
  }
  test::write_file(path, lines);

  const auto file = messages_from_file(path);
  EXPECT_EQ(file->pass_length(), 5s);
  for (int pass = 0; pass < 2; ++pass) {
    for (const RecordedMessage& expected : recording()) {
      const RecordedMessage* message = file->next();
      ASSERT_NE(message, nullptr);
      EXPECT_EQ(message->offset, expected.offset);
      EXPECT_EQ(message->text, expected.text);
      file->pop();
    }
    EXPECT_EQ(file->next(), nullptr);
    file->rewind();
  }

  ReplayedMarket market(messages_from_file(path), {.file = path, .loop = true}, start_);
  ReplayedMarket::Watcher watcher(market);
  watcher.start(start_ + 1500ms);
  std::filesystem::remove(path);
  EXPECT_EQ(watcher.take(start_ + 12s).size(), 3u) << "the rest of the pass that was open";
  EXPECT_EQ(market.rows(), std::vector<SymbolRow>{row("D", 1)});
  EXPECT_EQ(market.next_due(), Clock::time_point::max()) << "no pass without the file";
}

}  // namespace
}  // namespace tapewatch::sim
