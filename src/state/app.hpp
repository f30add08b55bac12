#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "feed/rows.hpp"
#include "state/feed_status.hpp"
#include "state/replay_state.hpp"
#include "state/symbol_table.hpp"

namespace tapewatch {

// What the screen says of a recording of the feed: none, under way, under way
// after it had to drop messages, or stopped by a failed write.
enum class RecordBadge : std::uint8_t { off, recording, gap, stopped };

// The scanner state shared by the user-interface loop and the feed task. The feed
// writes the data fields, the keys write the view fields, every frame reads it all.
// Always used with the mutex of its SharedApp held.
struct App {
  explicit App(std::size_t max_rows_setting) : max_rows(max_rows_setting) {}

  SymbolTable symbols;         // latest row of every symbol
  std::vector<AhRow> ah_rows;  // in the order the service sent them
  std::string search;          // as typed, not upper-cased
  bool search_mode = false;
  bool help_open = false;            // the key help box covers the table until the next key
  bool connection_box_open = false;  // the connection box, likewise
  std::size_t tab = 0;               // 0..7 index TABS, 8 is the after-hours view
  std::size_t scroll = 0;  // first row drawn; may point past the end until the user scrolls
  std::size_t max_rows = 0;
  bool connected = false;
  FeedStatus feed;  // what the connection box shows; `connected` is its flag
  RecordBadge recording = RecordBadge::off;
  // The replay's clock and controls while a recording plays instead of the feed.
  std::optional<ReplayState> replay;
  // Counts every change a frame could show, except `connected`: a frame is composed
  // again only when this, the connection flag or the terminal size moved.
  std::uint64_t changes = 0;
  // Snapshots and after-hours lists applied so far: whether a view has its data yet.
  std::uint64_t snapshots = 0;
  std::uint64_t after_hours_lists = 0;
};

// The one App of a run, behind its one mutex. The user-interface loop and the feed
// task each hold a shared handle to it; nobody holds the mutex across a wait.
struct SharedApp {
  explicit SharedApp(std::size_t max_rows) : app(max_rows) {}

  std::mutex mutex;
  App app;
};

using AppHandle = std::shared_ptr<SharedApp>;

inline AppHandle make_shared_app(std::size_t max_rows) {
  return std::make_shared<SharedApp>(max_rows);
}

// Stores the connection flag, and when it turns, since when; the feed task is its
// only writer.
inline void set_connected(SharedApp& shared, bool connected,
                          const FeedClock& now = FeedClock::now()) {
  const std::lock_guard lock(shared.mutex);
  App& app = shared.app;
  if (app.connected != connected) {
    app.feed.changed_at = now.steady;
    if (connected) {
      app.feed.connected_at = now.wall;
      app.feed.next_attempt_at.reset();
    }
  }
  app.connected = connected;
}

// A new attempt begins.
inline void attempt_started(SharedApp& shared) {
  const std::lock_guard lock(shared.mutex);
  ++shared.app.feed.attempts;
  shared.app.feed.next_attempt_at.reset();
}

// An attempt ended for `why`; the next begins at `next_at`. The connection is
// closed by now.
inline void attempt_ended(SharedApp& shared, AttemptEnd why,
                          std::chrono::steady_clock::time_point next_at,
                          const FeedClock& now = FeedClock::now()) {
  const std::lock_guard lock(shared.mutex);
  App& app = shared.app;
  if (app.connected) app.feed.changed_at = now.steady;
  app.connected = false;
  app.feed.last_end = std::move(why);
  app.feed.next_attempt_at = next_at;
}

}  // namespace tapewatch
