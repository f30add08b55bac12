// The screen's table without its frame: the same header, the same value texts
// and alignment, each column as wide as its widest text so that no value needs a
// shorter form and no symbol is cut.
#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "print/write_view.hpp"
#include "term/width.hpp"
#include "ui/cells.hpp"

namespace tapewatch {

namespace {

// Between two columns: the cell's own leading space and the blank column.
constexpr std::string_view kColumnGap = "  ";

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') + 1 - first);
}

template <std::size_t N>
class Grid {
 public:
  explicit Grid(const std::array<term::Span, N>& header) {
    for (std::size_t i = 0; i < N; ++i) header_[i] = trimmed(header[i].text);
    for (std::size_t i = 0; i < N; ++i) widths_[i] = term::display_width(header_[i]);
  }

  void add(const std::array<term::Span, N>& values) {
    std::array<std::string, N>& cells = rows_.emplace_back();
    for (std::size_t i = 0; i < N; ++i) {
      // The symbol is the server's text; the numbers are ASCII of our own.
      cells[i] = i == 0 ? term::as_drawn(values[i].text) : values[i].text;
      widths_[i] = std::max(widths_[i], term::display_width(cells[i]));
    }
  }

  void write(FdOutput& out) const {
    // The header reads left-aligned, as on the screen.
    std::array<bool, N> header_left{};
    header_left.fill(true);
    append_line(out.buffer(), header_, header_left);
    std::array<bool, N> value_left{};
    value_left[0] = true;  // the symbol; every number is right-aligned
    for (const std::array<std::string, N>& cells : rows_) {
      append_line(out.buffer(), cells, value_left);
      out.flush(FdOutput::kChunk);
      if (out.stopped()) return;
    }
  }

 private:
  template <typename Texts>
  void append_line(std::string& out, const Texts& texts, const std::array<bool, N>& left) const {
    const std::size_t start = out.size();
    for (std::size_t i = 0; i < N; ++i) {
      if (i > 0) out += kColumnGap;
      const std::size_t pad = widths_[i] - term::display_width(texts[i]);
      if (!left[i]) out.append(pad, ' ');
      out += texts[i];
      if (left[i]) out.append(pad, ' ');
    }
    // No trailing blanks: a left-aligned last header pads nothing useful.
    const std::size_t end = out.find_last_not_of(' ');
    out.resize(end == std::string::npos || end < start ? start : end + 1);
    out += '\n';
  }

  std::array<std::string_view, N> header_;
  std::array<std::size_t, N> widths_{};
  std::vector<std::array<std::string, N>> rows_;
};

template <std::size_t N>
std::array<std::size_t, N> any_width() {
  std::array<std::size_t, N> fields{};
  fields.fill(ui::kAnyWidth);
  return fields;
}

}  // namespace

void write_table(const PrintedView& view, FdOutput& out) {
  if (view.after_hours) {
    Grid<6> grid(ui::kAfterHoursHeader);
    for (const AhRow& row : view.ah_rows) grid.add(ui::after_hours_values(row, any_width<6>()));
    grid.write(out);
    return;
  }
  Grid<10> grid(ui::kRegularHeader);
  for (const SymbolRow& row : view.rows) grid.add(ui::regular_values(row, any_width<10>()));
  grid.write(out);
}

}  // namespace tapewatch
