#pragma once

#include <algorithm>
#include <cstdint>

namespace tapewatch::term {

// A rectangle of cells: left column, top row, width and height.
struct Rect {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;

  constexpr std::uint16_t right() const { return static_cast<std::uint16_t>(x + width); }
  constexpr std::uint16_t bottom() const { return static_cast<std::uint16_t>(y + height); }
  constexpr bool empty() const { return width == 0 || height == 0; }

  // The rectangle less `margin` cells on every side (empty when nothing is left).
  constexpr Rect inner(std::uint16_t margin = 1) const {
    const int w = std::max(0, width - 2 * margin);
    const int h = std::max(0, height - 2 * margin);
    return Rect{static_cast<std::uint16_t>(x + margin), static_cast<std::uint16_t>(y + margin),
                static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)};
  }

  // The top `rows` rows (all of them when there are fewer) and what lies below.
  constexpr Rect top_rows(std::uint16_t rows) const {
    return Rect{x, y, width, std::min(rows, height)};
  }
  constexpr Rect below_rows(std::uint16_t rows) const {
    const std::uint16_t taken = std::min(rows, height);
    return Rect{x, static_cast<std::uint16_t>(y + taken), width,
                static_cast<std::uint16_t>(height - taken)};
  }
  // One row of this rectangle, `offset` rows down.
  constexpr Rect row(std::uint16_t offset) const {
    return Rect{x, static_cast<std::uint16_t>(y + offset), width, 1};
  }

  bool operator==(const Rect&) const = default;
};

}  // namespace tapewatch::term
