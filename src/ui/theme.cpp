#include "ui/theme.hpp"

#include <cmath>

namespace tapewatch::ui {

namespace {

double linear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

}  // namespace

term::ColorMap color_map(Theme theme) {
  namespace c = term::colors;
  term::ColorMap map;
  if (theme == Theme::Dark) return map;
  // Text: white becomes the terminal's own (dark) text colour; the pale palette
  // colours become darker ones. Red reads well as it is.
  map.foreground(c::kWhite, c::kDefault)
      .foreground(c::kGreen, light::kGreen)
      .foreground(c::kYellow, light::kYellow)
      .foreground(c::kCyan, light::kCyan)
      .foreground(c::kDarkGray, light::kDarkGray)
      // Black text only ever sits on a highlight, which turns dark below.
      .foreground(c::kBlack, c::kWhite);
  // Backgrounds: the dark row tint becomes a light band; the white and cyan
  // highlights of the selected tab turn dark, so they still stand out.
  map.background(c::kRowTint, light::kRowBand)
      .background(c::kWhite, c::kBlack)
      .background(c::kCyan, light::kCyan);
  return map;
}

double relative_luminance(double r, double g, double b) {
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

Theme theme_for_background(std::uint16_t r, std::uint16_t g, std::uint16_t b) {
  constexpr double kMax = 65535.0;
  return relative_luminance(r / kMax, g / kMax, b / kMax) > 0.5 ? Theme::Light : Theme::Dark;
}

}  // namespace tapewatch::ui
