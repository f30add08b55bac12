/*
 * Turns the feed's state into label and value lines, then joins them into plain text or draws them
 * in a popup. connection_box_lines builds the list from `app` and a single `now`, and both outputs
 * go through it, so a line added there reaches the text and the box alike. Ages and waits are
 * measured on the steady clock, while the time connected since is a wall-clock time of day. No
 * lock is taken here.
 */
#include "ui/connection_box.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "term/width.hpp"
#include "ui/format.hpp"
#include "ui/popup.hpp"

namespace tapewatch::ui {

namespace {

using namespace term::colors;
using std::chrono::duration_cast;
using std::chrono::seconds;
using term::Line;
using term::Style;

const Style kLabel = term::fg(kCyan);
constexpr std::size_t kLabelColumn = 10;  // "Last ended" and a space

// Whole seconds from `from` to `to`, never below 0.
seconds elapsed(std::chrono::steady_clock::time_point from,
                std::chrono::steady_clock::time_point to) {
  // The comparison comes first because a later `from` would give a negative difference. Fractions
  // are dropped: 1.9 s counts as 1 s.
  return to > from ? duration_cast<seconds>(to - from) : seconds(0);
}

Line labelled(std::string_view label, std::string value, Style style = {}) {
  std::string padded(label);
  // Padding to 11 leaves one space after the 10 characters of "Last ended"; the max keeps a longer
  // label from being cut.
  padded.resize(std::max(padded.size(), kLabelColumn + 1), ' ');
  return {{std::move(padded), kLabel}, {std::move(value), style}};
}

}  // namespace

std::string spoken_duration(seconds duration) {
  const std::int64_t s = std::max<std::int64_t>(duration.count(), 0);
  if (s < 60) return std::to_string(s) + " s";
  if (s < 3600) return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
  // The remainder is dropped, not rounded: 11130 s gives 3 h, the 330 s left over give 5 min, and
  // the last 30 s go unsaid.
  if (s < 86400) return std::to_string(s / 3600) + " h " + std::to_string(s % 3600 / 60) + " min";
  return std::to_string(s / 86400) + " d " + std::to_string(s % 86400 / 3600) + " h";
}

std::vector<Line> connection_box_lines(const App& app, const FeedClock& now) {
  const FeedStatus& feed = app.feed;
  std::vector<Line> lines;
  if (app.replay) {
    const RecordedStart& start = app.replay->start;
    lines.push_back(labelled("Replay", "a recording by version " + start.version));
  }
  lines.push_back(labelled("Transport", feed.transport));
  lines.push_back(labelled("URL", feed.url));
  // The empty label pads to blanks, which lines the hint up under the values.
  if (!feed.hint.empty()) lines.push_back(labelled("", feed.hint, term::fg(kYellow)));
  if (app.connected) {
    lines.push_back(
        labelled("Status", "Connected since " + time_of_day(feed.connected_at), term::fg(kGreen)));
  } else {
    lines.push_back(labelled(
        "Status", "Disconnected for " + spoken_duration(elapsed(feed.changed_at, now.steady)),
        term::fg(kRed)));
  }
  lines.push_back(
      labelled("Last ended", feed.last_end ? feed.last_end->text : "no attempt has ended yet"));
  if (!app.connected) {
    // With no time set, or once it has passed, the attempt counts as under way.
    const bool waiting = feed.next_attempt_at && *feed.next_attempt_at > now.steady;
    // The wait is shown rounded up, so it reads "in 1 s" until the attempt starts.
    const auto left =
        waiting ? std::chrono::ceil<seconds>(*feed.next_attempt_at - now.steady) : seconds(0);
    lines.push_back(
        labelled("Next", waiting ? "attempt in " + spoken_duration(left) : "attempt under way"));
  }
  lines.push_back(labelled("Attempts", std::to_string(feed.attempts)));
  const std::uint64_t messages = feed.messages.load();
  const auto last_at = feed.last_message_at.load();
  std::string received = std::to_string(messages);
  if (messages > 0 && last_at != 0) {
    // The stored number is a count of steady-clock ticks. A message that arrives after `now` was
    // taken lies ahead of it, and elapsed then gives 0 s.
    const std::chrono::steady_clock::time_point last{std::chrono::steady_clock::duration(last_at)};
    received += ", the last " + spoken_duration(elapsed(last, now.steady)) + " ago";
  }
  lines.push_back(labelled("Messages", received));
  return lines;
}

std::string connection_box_text(const App& app, const FeedClock& now) {
  std::string text;
  for (const Line& line : connection_box_lines(app, now)) {
    for (const term::Span& span : line) text += span.text;
    text += '\n';
  }
  return text;
}

void render_connection_box(term::Buffer& buf, term::Rect screen, term::Rect table, const App& app,
                           const FeedClock& now) {
  render_popup(buf, screen, table, "Connection", connection_box_lines(app, now));
}

}  // namespace tapewatch::ui
