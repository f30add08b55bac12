#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "term/buffer.hpp"
#include "term/rect.hpp"
#include "term/style.hpp"

namespace tapewatch::term {

// A piece of text in one style.
struct Span {
  std::string text;
  Style style;
};

// One line of styled pieces, drawn left to right.
using Line = std::vector<Span>;

// Draws `line` on the first row of `area`, cut at its right edge. Returns the column
// after the last drawn cell.
std::uint16_t draw_line(Buffer& buf, Rect area, const Line& line);

// The columns `line` takes on screen.
std::size_t line_width(const Line& line);

// `lead`, then as many of `items` as fit whole, in order, within `width` columns.
// An item is the pieces read together (a separator, a label and its number): the
// first item that would be cut is left out whole, and so is every item after it,
// so what shows is always the start of the full line. The lead is cut at the edge
// as any text is.
Line leading_items(Line lead, std::span<const Line> items, std::size_t width);

// Rows a box's borders take, its top and its bottom: what lies inside is area.inner().
inline constexpr std::uint16_t kBoxBorderRows = 2;

// A single-line box around `area`, with an optional title on the top border
// (after the top-left corner) and one on the bottom border (ending right before the
// bottom-right corner). Titles are cut to the space between the corners.
void draw_box(Buffer& buf, Rect area, Style border, const Line& top_left_title = {},
              const Line& bottom_right_title = {});

// One row of a table with fixed column widths and `spacing` blank cells between
// columns: the row's background style covers the whole row, then each cell's text
// is drawn in its column, cut at the column's right edge (and at the row's).
void draw_table_row(Buffer& buf, Rect row, std::span<const std::uint16_t> widths,
                    std::span<const Span> cells, Style row_style, std::uint16_t spacing = 1);

}  // namespace tapewatch::term
