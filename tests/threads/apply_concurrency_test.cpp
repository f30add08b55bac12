// Messages applied from a feed thread while the main thread reads views and
// handles keys, as the program does. Run under ThreadSanitizer by scripts/test.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "app/keys.hpp"
#include "state/app.hpp"
#include "state/apply.hpp"
#include "state/views.hpp"
#include "support/feed_texts.hpp"
#include "support/table_rows.hpp"

namespace tapewatch {
namespace {

std::string snapshot_of(int n, int generation) {
  std::string rows;
  for (int i = 0; i < n; ++i) {
    if (i > 0) rows += ",";
    rows += R"({"sym":"S)" + std::to_string(i) + R"(","last":1.5,"vol":)" +
            std::to_string(generation) + R"(,"hod":2,"hodc":1,"dvol":150,"tc":7,"vpm":3})";
  }
  return test::message("snapshot", rows);
}

// Every frame sees a snapshot whole: all rows of one generation, never a mix.
TEST(Concurrency, FramesNeverSeeHalfASnapshot) {
  const AppHandle shared = make_shared_app(1000);
  constexpr int kRows = 100;
  constexpr int kGenerations = 20;
  std::atomic<bool> done{false};

  std::thread feed([shared, &done] {
    const AppHandle mine = shared;  // the feed task's own handle
    for (int g = 1; g <= kGenerations; ++g) {
      apply_ws_message(*mine, snapshot_of(kRows, g));
      apply_ws_message(*mine, test::kPingExample);
      apply_ws_message(*mine, "garbage");
      {
        const std::lock_guard lock(mine->mutex);
        mine->app.connected = (g % 2) == 0;
      }
    }
    done = true;
  });

  int frames = 0;
  while (!done || frames == 0) {
    const std::lock_guard lock(shared->mutex);
    const auto rows = test::get_rows(shared->app);
    if (!rows.empty()) {
      ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRows));
      for (const auto& row : rows) ASSERT_EQ(row.vol, rows.front().vol);
    }
    handle_key(term::KeyEvent::special(term::Key::PageDown), shared->app, 10);
    ++frames;
  }
  feed.join();
  const std::lock_guard lock(shared->mutex);
  EXPECT_EQ(test::get_rows(shared->app).front().vol, kGenerations);
}

}  // namespace
}  // namespace tapewatch
