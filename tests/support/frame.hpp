#pragma once

#include <string>
#include <vector>

#include "term/buffer.hpp"

namespace tapewatch::test {

// The rows of a buffer as text, trailing blanks kept, for golden-frame comparisons.
inline std::vector<std::string> frame_lines(const term::Buffer& buf) {
  std::vector<std::string> lines;
  for (std::uint16_t y = 0; y < buf.height(); ++y) lines.push_back(buf.row_text(y));
  return lines;
}

// `text` padded with spaces to `width` display columns (ASCII and box characters only).
inline std::string padded(std::string text, std::size_t width, std::size_t columns) {
  if (columns < width) text.append(width - columns, ' ');
  return text;
}

}  // namespace tapewatch::test
