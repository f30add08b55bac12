#include "ui/record_badge.hpp"

#include <string_view>

#include "term/style.hpp"
#include "term/width.hpp"
#include "ui/summary.hpp"

namespace tapewatch::ui {

namespace {

struct Badge {
  std::string_view text;
  term::Style style;
};

// Bold red reads on dark and light backgrounds alike (the light theme keeps red
// as it is); a gap takes yellow, which the light theme darkens.
Badge badge_for(RecordBadge state) {
  term::Style red = term::fg(term::colors::kRed);
  red.bold = true;
  term::Style yellow = term::fg(term::colors::kYellow);
  yellow.bold = true;
  switch (state) {
    case RecordBadge::gap:
      return {" REC gap ", yellow};
    case RecordBadge::stopped:
      return {" REC stopped ", red};
    default:
      return {" REC ", red};
  }
}

}  // namespace

void render_record_badge(term::Buffer& buf, const App& app, term::Rect summary_area) {
  if (app.recording == RecordBadge::off || summary_area.empty()) return;
  const Badge badge = badge_for(app.recording);
  const std::size_t width = term::display_width(badge.text);
  // The corners, the title and a border cell between title and badge.
  const std::size_t needed = 2 + term::display_width(kSummaryTitle) + 1 + width;
  if (summary_area.width < needed) return;
  const auto x = static_cast<std::uint16_t>(summary_area.right() - 1 - width);
  buf.put_text(x, summary_area.y, badge.text, badge.style,
               static_cast<std::uint16_t>(summary_area.right() - 1));
}

}  // namespace tapewatch::ui
