/*
 * Turns typed text into checked values. Views and formats are looked up by name in the header's
 * tables, where the position found is the result; seconds pass a strict shape check before
 * parsing. Text that does not fit gives nullopt.
 */
#include "print/print_request.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace tapewatch {

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    // std::tolower is undefined for a negative char, which a UTF-8 byte can be, hence the casts.
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

template <std::size_t N>
std::optional<std::size_t> index_of(const std::array<std::string_view, N>& names,
                                    std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (same_ignoring_case(names[i], text)) return i;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> parse_view(std::string_view text) {
  // '9' gives tab 8, the after-hours view; "0" and "10" go on to the names and match none.
  if (text.size() == 1 && text[0] >= '1' && text[0] <= '9') {
    return static_cast<std::size_t>(text[0] - '1');
  }
  return index_of(kViewNames, text);
}

std::optional<PrintFormat> parse_print_format(std::string_view text) {
  const std::optional<std::size_t> index = index_of(kFormatNames, text);
  if (!index) return std::nullopt;
  // Holds only while kFormatNames keeps the order of PrintFormat: "csv" is at 1, as Csv is.
  return static_cast<PrintFormat>(*index);
}

std::optional<double> parse_wait_seconds(std::string_view text) {
  // from_chars alone would take "-5" or "inf", so the characters are checked first.
  const bool plain = !text.empty() && std::ranges::all_of(text, [](char c) {
    return (c >= '0' && c <= '9') || c == '.';
  }) && std::ranges::count(text, '.') <= 1 && text != ".";
  if (!plain) return std::nullopt;
  double seconds = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds,
                                         std::chars_format::fixed);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  // "0.0" has the right shape but is refused here; exactly kMaxWaitSeconds still passes.
  if (!(seconds > 0.0) || seconds > kMaxWaitSeconds) return std::nullopt;
  return seconds;
}

}  // namespace tapewatch
