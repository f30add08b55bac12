/*
 * Turns numbers and times into short screen texts. A number first gets its decimals, sign and unit
 * from a rule, then `fixed` writes the digits. price_form, pct_form and rvol_form hand out the
 * rule before it becomes text, so a caller can lower `decimals` and ask again.
 */
#include "ui/format.hpp"

#include <array>
#include <charconv>
#include <ctime>

namespace tapewatch::ui {

std::string fixed(double x, int decimals) {
  // The longest fixed form of a double is 309 integer digits plus sign and decimals.
  std::array<char, 400> buf;
  // Beside 309 digits, a sign and a point, the buffer holds up to 89 decimals.
  const auto result =
      std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed, decimals);
  return {buf.data(), result.ptr};
}

std::string NumberForm::text() const {
  std::string out(prefix);
  out += fixed(value, decimals);
  out += suffix;
  return out;
}

// 0.99996 is below 1, so it keeps 4 decimals and reads 1.0000.
NumberForm price_form(double x) { return {x, x < 1.0 ? 4 : 2, "", ""}; }

NumberForm pct_form(double p) {
  // A negative zero takes the "+" branch; its own minus sign would read "+-0.0%".
  if (p >= 0.0) return {p == 0.0 ? 0.0 : p, 1, "+", "%"};
  return {p, 1, "", "%"};
}

NumberForm rvol_form(double r) { return {r, 1, "", "x"}; }

std::string fmt_price(double x) {
  if (x == 0.0) return "-";
  return price_form(x).text();
}

std::string fmt_pct(double p) { return pct_form(p).text(); }

std::string fmt_rvol(double r) { return rvol_form(r).text(); }

std::string fmt_volume(std::int64_t v) {
  if (v >= 1'000'000) return fixed(static_cast<double>(v) / 1'000'000.0, 1) + "M";
  // The unit is chosen before rounding: 999,999 stays in thousands and reads 1000K.
  if (v >= 1'000) return fixed(static_cast<double>(v) / 1'000.0, 0) + "K";
  return std::to_string(v);
}

std::string fmt_dollars(double d) {
  if (d >= 1'000'000.0) return NumberForm{d / 1'000'000.0, 1, kDollarSign, "M"}.text();
  if (d >= 1'000.0) return NumberForm{d / 1'000.0, 0, kDollarSign, "K"}.text();
  return NumberForm{d, 0, kDollarSign, ""}.text();
}

term::Color sign_color(double p) {
  if (p < 0.0) return term::colors::kRed;
  if (p > 0.0) return term::colors::kGreen;
  return term::colors::kWhite;
}

std::string time_of_day(std::chrono::system_clock::time_point at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  // localtime_r fills the caller's own struct, so calls share no buffer.
  if (localtime_r(&t, &local) == nullptr) return "--:--:--";
  char text[16];
  const std::size_t n = std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return std::string(text, n);
}

}  // namespace tapewatch::ui
