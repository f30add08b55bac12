#pragma once

#include <cstdint>
#include <utility>
#include <vector>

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

// The colours a frame names, swapped for the ones the terminal is sent, with
// foreground and background apart (black text can become white text while a black
// background stays black). An empty map sends every colour as it is named.
class ColorMap {
 public:
  ColorMap& foreground(Color from, Color to) {
    fg_.emplace_back(from, to);
    return *this;
  }
  ColorMap& background(Color from, Color to) {
    bg_.emplace_back(from, to);
    return *this;
  }
  Color fg(Color c) const { return look_up(fg_, c); }
  Color bg(Color c) const { return look_up(bg_, c); }
  bool empty() const { return fg_.empty() && bg_.empty(); }

 private:
  using Pairs = std::vector<std::pair<Color, Color>>;
  static Color look_up(const Pairs& pairs, Color c) {
    for (const auto& [from, to] : pairs) {
      if (from == c) return to;
    }
    return c;
  }
  Pairs fg_;  // a handful of pairs: a search beats a table here
  Pairs bg_;
};

constexpr Style fg(Color c) { return Style{c, {}, false, false}; }
constexpr Style bold_fg(Color c) { return Style{c, {}, true, false}; }

}  // namespace tapewatch::term
