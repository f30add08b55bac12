#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "feed/rows.hpp"

namespace tapewatch {

// The SymbolRow field a view is sorted on.
enum class SortKey : std::uint8_t { Volume, Change, Gap, Trades, HodCount, VolPerMin, Symbol };

struct SortSpec {
  SortKey key = SortKey::Volume;
  bool ascending = false;
  bool by_magnitude = false;  // compare absolute values (Change and Gap only)
};

// What a view asks of a row besides a positive price and the search.
enum class RowTest : std::uint8_t {
  Any,
  Gainer,   // chg present and above 0
  Loser,    // chg present and below 0
  NewHigh,  // at least one new high of the day
};

// Whether a row passes `test`, given its chg (0 when absent, which is neither above
// nor below 0) and its count of new highs.
constexpr bool passes(RowTest test, double chg, std::uint32_t hodc) {
  switch (test) {
    case RowTest::Any:
      return true;
    case RowTest::Gainer:
      return chg > 0.0;
    case RowTest::Loser:
      return chg < 0.0;
    case RowTest::NewHigh:
      return hodc != 0;
  }
  return false;
}

struct TabSpec {
  std::string_view label;
  RowTest test;
  SortSpec sort;

  bool filter(const SymbolRow& row) const { return passes(test, row.chg.value_or(0.0), row.hodc); }
};

// The eight regular views, indexed by App::tab. Tab 8 is the after-hours view,
// which has no entry here.
inline constexpr std::array<TabSpec, 8> TABS{{
    {"1:Volume", RowTest::Any, {SortKey::Volume, false, false}},
    {"2:Gainers", RowTest::Gainer, {SortKey::Change, false, false}},
    {"3:Losers", RowTest::Loser, {SortKey::Change, true, false}},
    {"4:Gaps", RowTest::Any, {SortKey::Gap, false, true}},
    {"5:Active", RowTest::Any, {SortKey::Trades, false, false}},
    {"6:HOD", RowTest::NewHigh, {SortKey::HodCount, false, false}},
    {"7:Vol/Min", RowTest::Any, {SortKey::VolPerMin, false, false}},
    {"8:All", RowTest::Any, {SortKey::Symbol, true, false}},
}};

inline constexpr std::size_t kAfterHoursTab = 8;
inline constexpr std::string_view kAfterHoursLabel = "[9:AH]";

// True when `a` comes before `b` in a view sorted by `spec`. Rows with equal keys
// (including reals that cannot be ordered) are neither before nor after each other.
bool comes_before(const SymbolRow& a, const SymbolRow& b, SortSpec spec);

}  // namespace tapewatch
