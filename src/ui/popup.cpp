/*
 * Sizes, places and draws a bordered box around a list of lines. render_popup asks popup_area for
 * the rectangle, clears it, draws the border and then the text inside. It must run after whatever
 * the box is to cover, since it paints straight into the same buffer.
 */
#include "ui/popup.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "term/style.hpp"

namespace tapewatch::ui {

term::Rect popup_area(term::Rect screen, term::Rect table, std::span<const term::Line> lines) {
  std::size_t widest = 0;
  for (const term::Line& line : lines) widest = std::max(widest, term::line_width(line));
  // A blank column either side of the text, inside the border.
  const std::size_t width = widest + 2 + term::kBoxBorderRows;
  const std::size_t height = lines.size() + term::kBoxBorderRows;
  // Both dimensions must fit; a box too wide or too high for the table is centred on the screen
  // instead.
  const bool fits_table = width <= table.width && height <= table.height;
  const term::Rect region = fits_table ? table : screen;
  // The min is taken before narrowing, so a very long line cannot wrap, and it keeps the
  // subtractions below from going negative.
  const auto w = static_cast<std::uint16_t>(std::min<std::size_t>(width, region.width));
  const auto h = static_cast<std::uint16_t>(std::min<std::size_t>(height, region.height));
  // An odd remainder leaves the extra cell on the right or below: 51 columns in 80 start at offset
  // 14 and leave 15.
  return term::Rect{static_cast<std::uint16_t>(region.x + (region.width - w) / 2),
                    static_cast<std::uint16_t>(region.y + (region.height - h) / 2), w, h};
}

void render_popup(term::Buffer& buf, term::Rect screen, term::Rect table, std::string_view title,
                  std::span<const term::Line> lines) {
  const term::Rect area = popup_area(screen, table, lines);
  if (area.empty()) return;
  buf.fill(area, term::Style{});  // nothing of the table shows through
  term::draw_box(buf, area, term::Style{},
                 {{" " + std::string(title) + " ", term::bold_fg(term::colors::kWhite)}},
                 {{" any key closes ", term::fg(term::colors::kDarkGray)}});
  // The blank column either side of the text.
  const term::Rect inner = area.inner();
  // A very narrow box would make the width negative, hence the max with 0.
  const term::Rect text{static_cast<std::uint16_t>(inner.x + 1), inner.y,
                        static_cast<std::uint16_t>(std::max(0, inner.width - 2)), inner.height};
  for (std::size_t i = 0; i < lines.size() && i < text.height; ++i) {
    term::draw_line(buf, text.row(static_cast<std::uint16_t>(i)), lines[i]);
  }
}

}  // namespace tapewatch::ui
