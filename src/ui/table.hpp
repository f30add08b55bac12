#pragma once

#include "state/app.hpp"
#include "term/buffer.hpp"
#include "term/rect.hpp"
#include "term/widgets.hpp"

namespace tapewatch::ui {

// The table frame: a box holding the tab line, a blank row, the current view's
// header and visible rows, and the footer. Only the box when fewer than 4 rows fit
// inside. Called with the App mutex held.
void render_table(term::Buffer& buf, const App& app, term::Rect area);

// The tab labels, the selected one highlighted, then the search or filter in force.
term::Line tab_line(const App& app);

// The first row drawn and the end of the window, for a view of `row_count` rows
// with room for `data_rows` rows: a scroll past the end shows the last row alone.
struct Window {
  std::size_t first;
  std::size_t end;
};
Window visible_window(std::size_t scroll, std::size_t row_count, std::size_t data_rows);

}  // namespace tapewatch::ui
