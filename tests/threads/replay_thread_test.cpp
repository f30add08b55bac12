// The replay's player on its own thread while the main thread draws frames and
// presses the replay's keys, as the program does. Run under ThreadSanitizer by
// scripts/test.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/app_feed_sink.hpp"
#include "app/main_loop.hpp"
#include "app/replay_keys.hpp"
#include "replay/player.hpp"
#include "support/feed_texts.hpp"
#include "support/recordings.hpp"

namespace tapewatch {
namespace {

using ReplayThread = test::RecordingFiles;

std::unique_ptr<replay::Player> player_of(const std::string& path, const AppHandle& app) {
  std::string error;
  auto clock = std::make_shared<replay::EventClock>();
  return std::make_unique<replay::Player>(
      replay::RecordingReader::open(path, error), *replay::index_recording(path, error), app,
      std::make_shared<AppFeedSink>(app, [clock] { return clock->read(); }), clock);
}

// Frames and keys while it plays as fast as it goes: it still ends in the state
// of a straight replay, and the keys' jump and pauses took effect on the way.
TEST_F(ReplayThread, KeysAndFramesWhileItPlays) {
  std::string lines = test::start_line(0) + test::attempt_line(0) + test::connected_line(0) +
                      test::msg_line(0, test::kSnapshotExample);
  for (int i = 1; i < 3000; ++i) {
    lines += test::msg_line(
        i / 10,
        test::message("update", test::minimal_row("S" + std::to_string(i % 40),
                                                  R"(,"name":"n)" + std::to_string(i) + "\"")));
  }
  const std::string path = write("day.jsonl", lines);

  const AppHandle straight = make_shared_app(50);
  player_of(path, straight)->play_until(RecordedTime::max());

  const AppHandle app = make_shared_app(50);
  app->app.replay.emplace().speed = 0;
  auto player = player_of(path, app);
  player->start();
  FrameDrawer frames(true);
  int presses = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    (void)frames.frame(*app, {100, 30});
    {
      const std::lock_guard lock(app->mutex);
      ReplayState& replay = *app->app.replay;
      if (replay.ended && presses >= 4 && !replay.jump_to && !replay.paused) break;
      if (presses < 4) {
        // Pause, jump back, resume, jump back again.
        handle_replay_key(presses % 2 == 0 ? U' ' : U'[', replay, std::chrono::steady_clock::now());
        ++presses;
      }
    }
    player->wake();
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  player.reset();
  const std::lock_guard lock(app->mutex);
  ASSERT_EQ(app->app.symbols.size(), straight->app.symbols.size());
  for (std::size_t i = 0; i < app->app.symbols.size(); ++i) {
    EXPECT_EQ(app->app.symbols.row(i), straight->app.symbols.row(i));
  }
  EXPECT_EQ(app->app.feed.messages.load(), straight->app.feed.messages.load());
  EXPECT_TRUE(app->app.connected);
}

}  // namespace
}  // namespace tapewatch
