#pragma once

#include <string>
#include <vector>

#include "term/buffer.hpp"
#include "term/rect.hpp"

namespace tapewatch::test {

// The rows of a buffer as text, trailing blanks kept, for golden-frame comparisons.
inline std::vector<std::string> frame_lines(const term::Buffer& buf) {
  std::vector<std::string> lines;
  for (std::uint16_t y = 0; y < buf.height(); ++y) lines.push_back(buf.row_text(y));
  return lines;
}

// The characters of the cells of `area` on each of its rows.
inline std::vector<std::string> text_of(const term::Buffer& buf, term::Rect area) {
  std::vector<std::string> lines;
  for (std::uint16_t y = area.y; y < area.bottom(); ++y) {
    std::string line;
    for (std::uint16_t x = area.x; x < area.right(); ++x) line += buf.at(x, y).glyph.view();
    lines.push_back(line);
  }
  return lines;
}

// `text` padded with spaces to `width` display columns (ASCII and box characters only).
inline std::string padded(std::string text, std::size_t width, std::size_t columns) {
  if (columns < width) text.append(width - columns, ' ');
  return text;
}

}  // namespace tapewatch::test
