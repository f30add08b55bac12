#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "feed/row_text.hpp"

namespace tapewatch {

// The scanner's row for one symbol. Field names are the feed's JSON keys; nothing
// is validated or corrected when a row is built, so a row may hold a zero price,
// an empty symbol or a real that is not a number. The views decide what to show.
struct SymbolRow {
  std::string sym;
  std::optional<RowText> name;
  double last = 0.0;
  std::optional<double> chg;  // percent units: 4.5 is a rise of 4.5 %
  std::int64_t vol = 0;
  std::optional<double> rvol;
  std::optional<std::int64_t> float_;  // "float" in the feed; carried, never shown
  std::optional<double> gap;           // percent units
  double hod = 0.0;
  std::uint32_t hodc = 0;
  double dvol = 0.0;
  std::optional<double> mcap;  // carried, never shown
  std::optional<RowText> sector;
  std::int64_t tc = 0;
  std::int64_t vpm = 0;

  bool operator==(const SymbolRow&) const = default;
};

// One after-hours gainer. Unlike SymbolRow, its chg is always present.
struct AhRow {
  std::string sym;
  std::optional<RowText> name;
  double last = 0.0;
  double prev = 0.0;
  double chg = 0.0;  // percent units
  std::int64_t vol = 0;
  double dvol = 0.0;

  bool operator==(const AhRow&) const = default;
};

}  // namespace tapewatch
