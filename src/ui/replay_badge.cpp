/*
 * Writes the replay's clock and state as a short text and draws it into the summary panel's top
 * border. The border must already be there, since the badge replaces part of it.
 */
#include "ui/replay_badge.hpp"

#include <chrono>
#include <cstdio>

#include "term/widgets.hpp"
#include "term/width.hpp"
#include "ui/format.hpp"

namespace tapewatch::ui {

namespace {

// The summary panel's title and the corner before it take this much.
constexpr std::size_t kTitleColumns = 20;

std::string speed_text(double speed) {
  // A speed of 0 or less stands for no limit, shown as "max".
  if (speed <= 0) return "max";
  char text[32];
  // %g drops trailing zeros: 2.0 reads ×2 and 0.5 reads ×0.5.
  std::snprintf(text, sizeof text, "×%g", speed);
  return text;
}

}  // namespace

std::string replay_badge_text(const ReplayState& replay, RecordedTime shown) {
  const std::string clock =
      time_of_day(std::chrono::time_point_cast<std::chrono::system_clock::duration>(shown));
  // Tested before `paused`, so a replay that is both reads as ended.
  if (replay.ended) return " ■ " + clock + " end of recording ";
  if (replay.paused) return " ❚❚ " + clock + " paused ";
  return " ▶ " + clock + " " + speed_text(replay.speed) + " ";
}

void draw_replay_badge(term::Buffer& buf, term::Rect summary, const ReplayState& replay,
                       RecordedTime shown) {
  const std::string text = replay_badge_text(replay, shown);
  // Columns, not bytes, as the symbols are multi-byte. A badge of 15 columns needs a panel at
  // least 36 wide.
  const std::size_t columns = term::display_width(text);
  // Right before the top-right corner.
  if (summary.height == 0 || summary.width < kTitleColumns + columns + 1) return;
  const auto x = static_cast<std::uint16_t>(summary.right() - 1 - columns);
  term::draw_line(buf, term::Rect{x, summary.y, static_cast<std::uint16_t>(columns), 1},
                  {{text, term::bold_fg(term::colors::kCyan)}});
}

}  // namespace tapewatch::ui
