/*
 * Formats reals and integers through one template, on the stack and independent of the locale.
 */
#include "print/row_fields.hpp"

#include <array>
#include <charconv>

namespace tapewatch {

namespace {

template <typename Number>
void append_shortest(std::string& out, Number value) {
  std::array<char, 32> text{};  // the longest double, "-2.2250738585072014e-308", is 24
  const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), value);
  // On failure to_chars returns the end of the array, so using it would append 32 zero bytes;
  // nothing is appended instead.
  out.append(text.data(), ec == std::errc{} ? end : text.data());
}

}  // namespace

void append_number(std::string& out, double value) { append_shortest(out, value); }
void append_number(std::string& out, std::int64_t value) { append_shortest(out, value); }

}  // namespace tapewatch
