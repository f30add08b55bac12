#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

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

// Local time of day (the TZ zone), "14:02:11".
std::string time_of_day(std::chrono::system_clock::time_point at);

// The rule behind a text above: `value` with `decimals` digits after the point,
// between `prefix` and `suffix`. The table's cells (fit.hpp) take the same rules
// and give up decimals where room is short.
struct NumberForm {
  double value;
  int decimals;
  std::string_view prefix;
  std::string_view suffix;

  std::string text() const;
};
NumberForm price_form(double x);  // a price not 0
NumberForm pct_form(double p);
NumberForm rvol_form(double r);
inline constexpr std::string_view kDollarSign = "$";

}  // namespace tapewatch::ui
