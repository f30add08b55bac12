#pragma once

#include <cstdint>
#include <string>

#include "term/style.hpp"

namespace tapewatch::ui {

// Screen texts of numbers. Every real is rounded from its exact binary value with
// ties to even; thresholds are tested on the value before rounding.

// "-" for a zero price, 4 decimals below 1 (negatives included), else 2 decimals.
std::string fmt_price(double x);
// "+" and 1 decimal from zero up, else the value's own minus sign; then "%".
std::string fmt_pct(double p);
// 1 decimal and "x".
std::string fmt_rvol(double r);
// Share counts: 1 decimal and "M" from a million, 0 decimals and "K" from a thousand.
std::string fmt_volume(std::int64_t v);
// Dollar amounts: "$" then as fmt_volume, with 0 decimals below a thousand.
std::string fmt_dollars(double d);
// Red below zero, green above, white at zero (and for a value that is not a number).
term::Color sign_color(double p);

// `x` in fixed-point notation with `decimals` digits after the point, locale-free.
std::string fixed(double x, int decimals);

}  // namespace tapewatch::ui
