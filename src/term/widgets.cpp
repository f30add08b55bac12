/*
 * Lays out styled text on a cell buffer: lines, boxes with titles, table rows. The drawing
 * functions turn their rectangle into an exclusive right edge and leave the cutting to put_text,
 * whose returned column is where the next span starts. Widths are measured in screen columns, not
 * bytes.
 */
#include "term/widgets.hpp"

#include <algorithm>

#include "term/width.hpp"

namespace tapewatch::term {

namespace {

std::uint16_t draw_spans(Buffer& buf, std::uint16_t x, std::uint16_t y, std::uint16_t end,
                         const Line& line) {
  for (const Span& span : line) {
    if (x >= end) break;
    x = buf.put_text(x, y, span.text, span.style, end);
  }
  return x;
}

}  // namespace

std::size_t line_width(const Line& line) {
  std::size_t width = 0;
  for (const Span& span : line) width += display_width(span.text);
  return width;
}

std::uint16_t draw_line(Buffer& buf, Rect area, const Line& line) {
  if (area.empty()) return area.x;
  return draw_spans(buf, area.x, area.y, area.right(), line);
}

Line leading_items(Line lead, std::span<const Line> items, std::size_t width) {
  std::size_t used = line_width(lead);
  for (const Line& item : items) {
    used += line_width(item);
    // `used` already counts the item under test. A lead wider than `width` comes back with no
    // items added.
    if (used > width) break;
    lead.insert(lead.end(), item.begin(), item.end());
  }
  return lead;
}

void draw_box(Buffer& buf, Rect area, Style border, const Line& top_left_title,
              const Line& bottom_right_title) {
  if (area.empty()) return;
  // The last column and row inside the area; the empty check above keeps the subtraction from
  // going below its start.
  const auto right = static_cast<std::uint16_t>(area.right() - 1);
  const auto bottom = static_cast<std::uint16_t>(area.bottom() - 1);
  // A box one row high is its top border alone: it is cut at the bottom.
  const bool has_bottom = bottom != area.y;
  for (std::uint16_t x = area.x; x <= right; ++x) {
    const bool left_edge = x == area.x;
    const bool right_edge = x == right;
    // In a box one column wide both edges are true, and the left corner wins.
    buf.put_text(x, area.y, left_edge ? "┌" : right_edge ? "┐" : "─", border, x + 1);
    if (has_bottom)
      buf.put_text(x, bottom, left_edge ? "└" : right_edge ? "┘" : "─", border, x + 1);
  }
  for (auto y = static_cast<std::uint16_t>(area.y + 1); y < bottom; ++y) {
    buf.put_text(area.x, y, "│", border, area.x + 1);
    buf.put_text(right, y, "│", border, right + 1);
  }
  // Two columns hold only the corners, so there is no space for a title.
  if (area.width <= 2) return;
  const auto first = static_cast<std::uint16_t>(area.x + 1);
  draw_spans(buf, first, area.y, right, top_left_title);
  if (!has_bottom) return;
  // Right-aligned; a title longer than the border keeps its left part.
  const std::size_t room = right - first;
  // With area.x 0 and width 10, right is 9 and room is 8: a title of 3 columns starts at 6 and
  // ends at 8, before the corner. One of 12 starts at 1 and is cut.
  const std::size_t width = std::min(line_width(bottom_right_title), room);
  draw_spans(buf, static_cast<std::uint16_t>(right - width), bottom, right, bottom_right_title);
}

void draw_table_row(Buffer& buf, Rect row, std::span<const std::uint16_t> widths,
                    std::span<const Span> cells, Style row_style, std::uint16_t spacing) {
  if (row.empty()) return;
  buf.fill(row, row_style);
  // Wider than the 16-bit columns, so adding widths cannot wrap around and pass the check against
  // the row's edge.
  unsigned x = row.x;
  for (std::size_t i = 0; i < widths.size() && i < cells.size() && x < row.right(); ++i) {
    // For widths 8 and 6, spacing 1 and a row from 0 to 12, the second cell starts at 9 and is cut
    // at 12, not 15.
    const unsigned end = std::min<unsigned>(x + widths[i], row.right());
    buf.put_text(static_cast<std::uint16_t>(x), row.y, cells[i].text, cells[i].style,
                 static_cast<std::uint16_t>(end));
    x += widths[i] + spacing;
  }
}

}  // namespace tapewatch::term
