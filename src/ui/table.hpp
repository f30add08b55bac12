#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "state/app.hpp"
#include "term/buffer.hpp"
#include "term/rect.hpp"
#include "term/widgets.hpp"

namespace tapewatch::ui {

// Rows inside the table frame's box other than the data rows: the tab line and the
// blank row under it, then the header above the data rows and the footer below them.
inline constexpr std::uint16_t kRowsAboveHeader = 2;
inline constexpr std::uint16_t kHeaderRows = 1;
inline constexpr std::uint16_t kFooterRows = 1;

// Where the table frame drawn over `area` puts each part inside its box; nothing
// when the box has no room for all the parts but the data rows. `data` holds
// exactly the data rows drawn, so its height is also how far a page step scrolls.
struct TableLayout {
  term::Rect tabs;
  term::Rect header;
  term::Rect data;
  term::Rect footer;
};
std::optional<TableLayout> table_layout(term::Rect area);

// The table frame: a box holding the tab line, a blank row, the current view's
// header and visible rows, and the footer; only the box when table_layout() finds
// no room. Called with the App mutex held.
void render_table(term::Buffer& buf, const App& app, term::Rect area);

// The tab labels, the selected one highlighted, then the search or filter in force,
// for a line `width` columns wide. Where the line does not fit, the other tabs show
// as their digits, then not at all; then the search text loses its start, marked
// "…", and keeps the end that fits with the cursor: at 40 columns that is at least
// its last 15 characters.
term::Line tab_line(const App& app, std::size_t width);

// The end of a search text that takes at most `room` columns; it never starts with
// a zero-width character.
std::string_view search_end(std::string_view text, std::size_t room);

// The columns of a layout drawn in a table region `room` cells wide: the layout as
// it stands when it fits; else with no blank between neighbours (each cell's own
// leading space keeps values apart); else the leading columns that fit without
// blanks. A column is drawn whole or not at all, so no value is ever cut short.
struct ColumnFit {
  std::size_t count;
  std::uint16_t spacing;
};
ColumnFit fit_columns(std::span<const std::uint16_t> widths, std::uint16_t room);

// The first row drawn and the end of the window, for a view of `row_count` rows
// with room for `data_rows` rows: a scroll past the end shows the last row alone.
struct Window {
  std::size_t first;
  std::size_t end;
};
Window visible_window(std::size_t scroll, std::size_t row_count, std::size_t data_rows);

}  // namespace tapewatch::ui
