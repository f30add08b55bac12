#include "ui/table.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "state/tabs.hpp"
#include "state/views.hpp"
#include "term/width.hpp"
#include "ui/cells.hpp"
#include "ui/footer.hpp"

namespace tapewatch::ui {

namespace {

using namespace term::colors;
using term::Rect;
using term::Span;
using term::Style;

constexpr Style kRegularHeaderStyle{kWhite, kDefault, true, true};
constexpr Style kAfterHoursHeaderStyle{kCyan, kDefault, true, true};

// How the tab line shows the search: its label, the text, and the cursor's stand-in.
struct SearchShown {
  std::string_view prefix;
  std::string_view suffix;
  Style style;
};
std::optional<SearchShown> search_shown(const App& app) {
  if (app.search_mode) return SearchShown{"  Search: ", "_", term::fg(kYellow)};
  if (!app.search.empty()) return SearchShown{"  Filter: ", "", term::fg(kCyan)};
  return std::nullopt;
}

// How the tabs that are not selected show on the tab line.
enum class TabForm : std::uint8_t { Labels, Digits, SelectedAlone };

// Marks the left end of a search text that is cut there.
constexpr std::string_view kCutMark = "…";

// Alternate rows of the window are tinted, counted from the window's first row,
// so the tint stays on the same screen rows while the view scrolls.
Style row_background(std::size_t position_in_window) {
  return Style{kDefault, position_in_window % 2 == 1 ? kRowTint : kDefault, false, false};
}

// The columns of one layout that the table region shows, as fit_columns() leaves them.
class ShownColumns {
 public:
  ShownColumns(std::span<const std::uint16_t> all, Rect region)
      : fit_(fit_columns(all, region.width)), widths_(all.first(fit_.count)) {}
  void draw(term::Buffer& buf, Rect row, std::span<const Span> cells, Style style) const {
    term::draw_table_row(buf, row, widths_, cells.first(fit_.count), style, fit_.spacing);
  }

 private:
  ColumnFit fit_;
  std::span<const std::uint16_t> widths_;
};

template <std::size_t N>
void draw_header(term::Buffer& buf, Rect row, const ShownColumns& columns,
                 const std::array<Span, N>& header, Style style) {
  std::array<Span, N> cells = header;
  for (Span& cell : cells) cell.style = style;
  columns.draw(buf, row, cells, style);
}

// Draws the rows of the window, reading and formatting only those; `cells_of`
// turns one entry of `rows` into its cells.
template <typename Rows, typename CellsOf>
void draw_rows(term::Buffer& buf, Rect data, const Rows& rows, Window window,
               const ShownColumns& columns, CellsOf cells_of) {
  for (std::size_t i = window.first; i < window.end; ++i) {
    const std::size_t position = i - window.first;
    const Style background = row_background(position);
    auto cells = cells_of(rows[i]);
    for (Span& cell : cells) cell.style = cell.style.with_bg(background.bg);
    columns.draw(buf, data.row(static_cast<std::uint16_t>(position)), cells, background);
  }
}

// Draws the header and the visible rows; returns the view's size.
std::size_t draw_view(term::Buffer& buf, const App& app, const TableLayout& layout) {
  if (app.tab == kAfterHoursTab) {
    const std::vector<const AhRow*> rows = after_hours_rows(app);
    const ShownColumns columns(kAfterHoursWidths, layout.header);
    draw_header(buf, layout.header, columns, kAfterHoursHeader, kAfterHoursHeaderStyle);
    draw_rows(buf, layout.data, rows, visible_window(app.scroll, rows.size(), layout.data.height),
              columns, [](const AhRow* row) { return after_hours_cells(*row); });
    return rows.size();
  }
  const std::vector<std::size_t> rows = view_rows(app);
  const ShownColumns columns(kRegularWidths, layout.header);
  draw_header(buf, layout.header, columns, kRegularHeader, kRegularHeaderStyle);
  draw_rows(buf, layout.data, rows, visible_window(app.scroll, rows.size(), layout.data.height),
            columns,
            [&app](std::size_t position) { return regular_cells(app.symbols.row(position)); });
  return rows.size();
}

}  // namespace

ColumnFit fit_columns(std::span<const std::uint16_t> widths, std::uint16_t room) {
  std::size_t total = 0;
  for (const std::uint16_t width : widths) total += width;
  if (!widths.empty() && total + (widths.size() - 1) <= room) return {widths.size(), 1};
  std::size_t count = 0;
  for (std::size_t used = 0; count < widths.size() && used + widths[count] <= room; ++count) {
    used += widths[count];
  }
  return {count, 0};
}

Window visible_window(std::size_t scroll, std::size_t row_count, std::size_t data_rows) {
  if (row_count == 0) return {0, 0};
  const std::size_t first = std::min(scroll, row_count - 1);
  return {first, first + std::min(data_rows, row_count - first)};
}

std::string_view search_end(std::string_view text, std::size_t room) {
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < text.size(); at += term::decode_utf8(text.substr(at)).length)
    starts.push_back(at);
  const auto char_at = [&](std::size_t i) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
    return text.substr(starts[i], end - starts[i]);
  };
  std::size_t first = starts.size();
  for (std::size_t used = 0; first > 0; --first) {
    used += term::display_width(char_at(first - 1));
    if (used > room) break;
  }
  // A mark or joiner would attach itself to the cut mark: it goes with what it follows.
  while (first < starts.size() && term::display_width(char_at(first)) == 0) ++first;
  return first < starts.size() ? text.substr(starts[first]) : std::string_view{};
}

term::Line tab_line(const App& app, std::size_t width) {
  const Style selected{kBlack, kWhite, true, false};
  const Style other = term::fg(kDarkGray);
  const std::optional<SearchShown> search = search_shown(app);
  const auto line_with = [&](TabForm form, std::string_view search_text) {
    term::Line line;
    const auto add_tab = [&](std::size_t i, std::string label, Style selected_style) {
      const bool is_selected = i == app.tab;
      if (!is_selected && form == TabForm::SelectedAlone) return;
      if (!is_selected && form == TabForm::Digits) label = std::to_string(i + 1);  // its key
      if (!line.empty()) line.push_back({" ", {}});
      line.push_back({std::move(label), is_selected ? selected_style : other});
    };
    for (std::size_t i = 0; i < TABS.size(); ++i)
      add_tab(i, "[" + std::string(TABS[i].label) + "]", selected);
    add_tab(kAfterHoursTab, std::string(kAfterHoursLabel), Style{kBlack, kCyan, true, false});
    if (search) {
      line.push_back(
          {std::string(search->prefix) + std::string(search_text) + std::string(search->suffix),
           search->style});
    }
    return line;
  };
  // Each form keeps less of the other tabs, so that the selected one and the whole
  // search stay in sight. All the other tabs change form at once: the line then
  // keeps still while the user types, rather than losing a label every few letters.
  for (const TabForm form : {TabForm::Labels, TabForm::Digits, TabForm::SelectedAlone}) {
    term::Line line = line_with(form, app.search);
    if (term::line_width(line) <= width || (form == TabForm::SelectedAlone && !search)) return line;
  }
  // Narrower still: the search text keeps its end, where the user types.
  const std::size_t around = term::line_width(line_with(TabForm::SelectedAlone, kCutMark));
  const std::size_t room = width > around ? width - around : 0;
  return line_with(TabForm::SelectedAlone,
                   std::string(kCutMark) + std::string(search_end(app.search, room)));
}

std::optional<TableLayout> table_layout(Rect area) {
  const Rect inner = area.inner();
  constexpr std::uint16_t kRowsAroundData = kRowsAboveHeader + kHeaderRows + kFooterRows;
  if (inner.height < kRowsAroundData) return std::nullopt;
  const Rect header = inner.below_rows(kRowsAboveHeader).top_rows(kHeaderRows);
  const auto data_rows = static_cast<std::uint16_t>(inner.height - kRowsAroundData);
  return TableLayout{
      .tabs = inner.row(0),
      .header = header,
      .data = Rect{inner.x, header.bottom(), inner.width, data_rows},
      .footer = inner.below_rows(static_cast<std::uint16_t>(inner.height - kFooterRows))};
}

void render_table(term::Buffer& buf, const App& app, Rect area) {
  term::draw_box(buf, area, Style{});
  const std::optional<TableLayout> layout = table_layout(area);
  if (!layout) return;
  term::draw_line(buf, layout->tabs, tab_line(app, layout->tabs.width));
  const std::size_t row_count = draw_view(buf, app, *layout);
  render_footer(buf, app.scroll, row_count, layout->footer);
}

}  // namespace tapewatch::ui
