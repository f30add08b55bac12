#pragma once

#include <cstdint>

#include "term/style.hpp"

namespace tapewatch::ui {

// The screen names its colours for a dark background. On a light one, white text
// and the dark row tint would vanish or swallow the text, so the light theme sends
// other colours in their place.
enum class Theme : std::uint8_t { Dark, Light };

// Light backgrounds: the band behind every second row, and the colours that replace
// yellow, green, cyan and dark gray text (each reads at 4.5:1 or better on white,
// on cream backgrounds and on the band).
namespace light {
inline constexpr term::Color kRowBand = term::Color::rgb(235, 235, 240);
inline constexpr term::Color kGreen = term::Color::rgb(28, 110, 28);
inline constexpr term::Color kYellow = term::Color::rgb(122, 90, 0);
inline constexpr term::Color kCyan = term::Color::rgb(0, 101, 111);
inline constexpr term::Color kDarkGray = term::Color::rgb(92, 92, 92);
}  // namespace light

// What the renderer sends in place of each colour: nothing changes for the dark
// theme (an empty map).
term::ColorMap color_map(Theme theme);

// WCAG's relative luminance of an sRGB colour given as channels from 0 to 1.
double relative_luminance(double r, double g, double b);

// The theme for a terminal that reports this background colour (16-bit channels):
// light when its relative luminance is above one half.
Theme theme_for_background(std::uint16_t r, std::uint16_t g, std::uint16_t b);

}  // namespace tapewatch::ui
