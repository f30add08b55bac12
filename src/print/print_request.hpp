#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tapewatch {

// How a printed view is written: aligned text, RFC 4180 CSV or one JSON array.
enum class PrintFormat : std::uint8_t { Table, Csv, Json };

// One view printed once: which view (0..7 the regular views, 8 the after-hours
// view, as the keys 1 to 9 select them), how, filtered as by a typed search, and
// how long to wait for its data.
struct PrintRequest {
  std::size_t tab = 0;
  PrintFormat format = PrintFormat::Table;
  std::string search;
  std::chrono::duration<double> wait{10.0};

  bool operator==(const PrintRequest&) const = default;
};

// The views' names, in key order: "volume" is view 1, "ah" view 9.
inline constexpr std::array<std::string_view, 9> kViewNames{
    "volume", "gainers", "losers", "gaps", "active", "hod", "vol-min", "all", "ah"};
inline constexpr std::array<std::string_view, 3> kFormatNames{"table", "csv", "json"};

// A view as a digit 1 to 9 or one of kViewNames in any case: its tab index.
std::optional<std::size_t> parse_view(std::string_view text);
// One of kFormatNames, in any case.
std::optional<PrintFormat> parse_print_format(std::string_view text);

// The longest wait: past it a number is more likely a slip than a plan.
inline constexpr double kMaxWaitSeconds = 1'000'000.0;
// A positive decimal number of seconds ("10", "0.5"), at most kMaxWaitSeconds; no
// sign, exponent or spaces.
std::optional<double> parse_wait_seconds(std::string_view text);

}  // namespace tapewatch
