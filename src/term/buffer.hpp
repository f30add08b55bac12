#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "term/rect.hpp"
#include "term/style.hpp"

namespace tapewatch::term {

// What one cell shows: the UTF-8 bytes of one character with any combining marks
// after it. A cell with no bytes is the right half of the wide character to its left.
struct Glyph {
  static constexpr std::size_t kCapacity = 15;
  std::array<char, kCapacity> bytes{};
  std::uint8_t size = 0;

  static Glyph blank() { return from(" "); }
  static Glyph from(std::string_view text);  // cut to kCapacity bytes
  std::string_view view() const { return {bytes.data(), size}; }
  bool is_wide_tail() const { return size == 0; }
  bool operator==(const Glyph& other) const { return view() == other.view(); }
};

struct Cell {
  Glyph glyph = Glyph::blank();
  Style style;
  bool operator==(const Cell&) const = default;
};

// A grid of styled cells: pure data, no I/O. Widgets draw into it; the renderer
// compares two of them and writes the difference to the terminal.
class Buffer {
 public:
  Buffer() = default;
  Buffer(std::uint16_t width, std::uint16_t height);

  std::uint16_t width() const { return width_; }
  std::uint16_t height() const { return height_; }
  Rect area() const { return Rect{0, 0, width_, height_}; }

  const Cell& at(std::uint16_t x, std::uint16_t y) const { return cells_[index(x, y)]; }

  // Blanks every cell of `rect` (clipped to the buffer) with `style`.
  void fill(Rect rect, Style style);

  // Writes `text` from (x, y) in `style`, cut by display width at column `end`
  // (exclusive, at most the buffer's width); never wraps. A wide character that
  // does not fit whole is not drawn. Control characters show as U+FFFD so that no
  // text can reach the terminal as a command. Returns the column after the text.
  std::uint16_t put_text(std::uint16_t x, std::uint16_t y, std::string_view text, Style style,
                         std::uint16_t end);

  // The characters of row y, wide-character halves skipped (for tests and tools).
  std::string row_text(std::uint16_t y) const;

  bool operator==(const Buffer&) const = default;

 private:
  std::size_t index(std::uint16_t x, std::uint16_t y) const {
    return static_cast<std::size_t>(y) * width_ + x;
  }
  // Replaces one cell, blanking the other half of any wide character it cuts.
  void set_cell(std::uint16_t x, std::uint16_t y, const Glyph& glyph, int width, Style style);

  std::uint16_t width_ = 0;
  std::uint16_t height_ = 0;
  std::vector<Cell> cells_;
};

}  // namespace tapewatch::term
