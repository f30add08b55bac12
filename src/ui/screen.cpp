/*
 * Paints the screen in layers into one buffer, later ones over earlier ones. The summary comes
 * first, then the badges that sit on its top border, then the table, and last the help and
 * connection boxes, which cover what lies beneath. table_area gives the drawing and page_size_for
 * the same frame, so a page step matches the rows shown.
 */
#include "ui/screen.hpp"

#include "term/rect.hpp"

#include "ui/connection_box.hpp"
#include "ui/help.hpp"
#include "ui/record_badge.hpp"
#include "ui/replay_badge.hpp"
#include "ui/summary.hpp"
#include "ui/table.hpp"

namespace tapewatch::ui {

namespace {

// Where the table frame goes on `screen`: below the summary panel.
term::Rect table_area(term::Rect screen) { return screen.below_rows(kSummaryRows); }

}  // namespace

void draw_screen(term::Buffer& buf, const App& app) { draw_screen(buf, app, FeedClock::now()); }

void draw_screen(term::Buffer& buf, const App& app, const FeedClock& now) {
  const term::Rect screen = buf.area();
  render_summary(buf, app, screen.top_rows(kSummaryRows));
  if (app.recording != RecordBadge::off) {
    render_record_badge(buf, app, screen.top_rows(kSummaryRows));
  }
  if (app.replay) {
    // Rounded down to the microsecond, so the badge never runs ahead of the clock.
    draw_replay_badge(buf, screen.top_rows(kSummaryRows), *app.replay,
                      std::chrono::floor<std::chrono::microseconds>(now.wall));
  }
  const term::Rect below = table_area(screen);
  if (!below.empty()) render_table(buf, app, below);
  if (app.help_open) render_help(buf, screen, below, app.replay.has_value());
  if (app.connection_box_open) render_connection_box(buf, screen, below, app, now);
}

std::size_t page_size_for(std::optional<std::uint16_t> height) {
  if (!height) return 20;
  // The width plays no part in where the rows go.
  const std::optional<TableLayout> layout = table_layout(table_area(term::Rect{0, 0, 3, *height}));
  // No layout means no data rows, so a page step is 0.
  return layout ? layout->data.height : 0;
}

}  // namespace tapewatch::ui
