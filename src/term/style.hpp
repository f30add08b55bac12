#pragma once

#include <cstdint>

namespace tapewatch::term {

// A cell colour: the terminal's own (default), an index into its palette, or 24-bit.
struct Color {
  enum class Kind : std::uint8_t { Default, Indexed, Rgb };
  Kind kind = Kind::Default;
  std::uint8_t r = 0;  // the palette index when kind is Indexed
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  static constexpr Color indexed(std::uint8_t index) { return {Kind::Indexed, index, 0, 0}; }
  static constexpr Color rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return {Kind::Rgb, red, green, blue};
  }
  bool operator==(const Color&) const = default;
};

// The named colours the screen uses, by palette index, and the one 24-bit tint.
namespace colors {
inline constexpr Color kDefault{};
inline constexpr Color kBlack = Color::indexed(0);
inline constexpr Color kRed = Color::indexed(1);
inline constexpr Color kGreen = Color::indexed(2);
inline constexpr Color kYellow = Color::indexed(3);
inline constexpr Color kCyan = Color::indexed(6);
inline constexpr Color kDarkGray = Color::indexed(8);
inline constexpr Color kWhite = Color::indexed(15);
inline constexpr Color kRowTint = Color::rgb(20, 20, 28);
}  // namespace colors

struct Style {
  Color fg;
  Color bg;
  bool bold = false;
  bool underlined = false;

  constexpr Style with_bg(Color background) const {
    Style s = *this;
    s.bg = background;
    return s;
  }
  bool operator==(const Style&) const = default;
};

constexpr Style fg(Color c) { return Style{c, {}, false, false}; }
constexpr Style bold_fg(Color c) { return Style{c, {}, true, false}; }

}  // namespace tapewatch::term
