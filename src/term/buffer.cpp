/*
 * Keeps a grid of cells, stored row by row, in which a wide character fills its own cell and an
 * empty one to its right. Both fill and put_text clip to the grid first and then write through
 * set_cell, which does no bounds check itself but keeps those pairs whole. Combining marks bypass
 * it, since they only extend a glyph already placed.
 */
#include "term/buffer.hpp"

#include <algorithm>
#include <cstring>

#include "term/utf8.hpp"
#include "term/width.hpp"

namespace tapewatch::term {

Glyph Glyph::from(std::string_view text) {
  Glyph g;
  g.size = static_cast<std::uint8_t>(std::min(text.size(), kCapacity));
  std::memcpy(g.bytes.data(), text.data(), g.size);
  return g;
}

Buffer::Buffer(std::uint16_t width, std::uint16_t height)
    : width_(width), height_(height), cells_(static_cast<std::size_t>(width) * height) {}

void Buffer::fill(Rect rect, Style style) {
  const std::uint16_t right = std::min(rect.right(), width_);
  const std::uint16_t bottom = std::min(rect.bottom(), height_);
  for (std::uint16_t y = rect.y; y < bottom; ++y) {
    for (std::uint16_t x = rect.x; x < right; ++x) set_cell(x, y, Glyph::blank(), 1, style);
  }
}

void Buffer::set_cell(std::uint16_t x, std::uint16_t y, const Glyph& glyph, int width,
                      Style style) {
  Cell& cell = cells_[index(x, y)];
  // Cutting into a wide character leaves its other half blank, never half a glyph.
  if (cell.glyph.is_wide_tail() && x > 0) cells_[index(x - 1, y)].glyph = Glyph::blank();
  const auto last = static_cast<std::uint16_t>(x + width - 1);
  // Narrow text at column 4 over a wide character in 4 and 5 leaves the tail in 5 without its
  // head, so 5 becomes a space.
  if (last + 1 < width_ && cells_[index(last + 1, y)].glyph.is_wide_tail()) {
    cells_[index(last + 1, y)].glyph = Glyph::blank();
  }
  cell.glyph = glyph;
  cell.style = style;
  if (width == 2) cells_[index(x + 1, y)] = Cell{Glyph{}, style};
}

std::uint16_t Buffer::put_text(std::uint16_t x, std::uint16_t y, std::string_view text, Style style,
                               std::uint16_t end) {
  if (y >= height_) return x;
  end = std::min(end, width_);
  int last_x = -1;         // the cell of the previous character, for combining marks
  while (!text.empty()) {  // combining marks may follow the last character that fits
    Decoded d = decode_utf8(text);
    std::string_view bytes = text.substr(0, d.length);
    text.remove_prefix(d.length);
    std::string replacement;
    // Malformed bytes also decode to U+FFFD, so comparing the bytes tells them from a U+FFFD
    // really in the text.
    if (drawn_as_replacement(d.ch) ||
        (d.ch == U'\uFFFD' && bytes != "\uFFFD")) {
      append_utf8(replacement, U'\uFFFD');
      bytes = replacement;
      d.ch = U'\uFFFD';
    }
    const int w = char_width(d.ch);
    if (w == 0) {
      if (last_x >= 0) {
        Cell& prev = cells_[index(static_cast<std::uint16_t>(last_x), y)];
        std::string joined{prev.glyph.view()};
        // A mark that would overflow the glyph is dropped whole, because cutting it could split
        // its UTF-8 bytes. With no character before it in this call, it is dropped too.
        if (joined.size() + bytes.size() <= Glyph::kCapacity) {
          joined += bytes;
          prev.glyph = Glyph::from(joined);
        }
      }
      continue;
    }
    // With end 10, a wide character at column 9 would need 11, so drawing stops and 9 is returned.
    if (x + w > end) break;  // a wide character that does not fit is not drawn
    set_cell(x, y, Glyph::from(bytes), w, style);
    last_x = x;
    x = static_cast<std::uint16_t>(x + w);
  }
  return x;
}

std::string Buffer::row_text(std::uint16_t y) const {
  std::string text;
  for (std::uint16_t x = 0; x < width_; ++x) text += at(x, y).glyph.view();
  return text;
}

}  // namespace tapewatch::term
