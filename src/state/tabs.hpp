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

using RowFilter = bool (*)(const SymbolRow&);

struct TabSpec {
  std::string_view label;
  RowFilter filter;
  SortSpec sort;
};

bool no_filter(const SymbolRow& row);
bool gainers_filter(const SymbolRow& row);  // chg present and above 0
bool losers_filter(const SymbolRow& row);   // chg present and below 0
bool hod_filter(const SymbolRow& row);      // at least one new high of the day

// The eight regular views, indexed by App::tab. Tab 8 is the after-hours view,
// which has no entry here.
inline constexpr std::array<TabSpec, 8> TABS{{
    {"1:Volume", no_filter, {SortKey::Volume, false, false}},
    {"2:Gainers", gainers_filter, {SortKey::Change, false, false}},
    {"3:Losers", losers_filter, {SortKey::Change, true, false}},
    {"4:Gaps", no_filter, {SortKey::Gap, false, true}},
    {"5:Active", no_filter, {SortKey::Trades, false, false}},
    {"6:HOD", hod_filter, {SortKey::HodCount, false, false}},
    {"7:Vol/Min", no_filter, {SortKey::VolPerMin, false, false}},
    {"8:All", no_filter, {SortKey::Symbol, true, false}},
}};

inline constexpr std::size_t kAfterHoursTab = 8;
inline constexpr std::string_view kAfterHoursLabel = "[9:AH]";

// True when `a` comes before `b` in a view sorted by `spec`. Rows with equal keys
// (including reals that cannot be ordered) are neither before nor after each other.
bool comes_before(const SymbolRow& a, const SymbolRow& b, SortSpec spec);

}  // namespace tapewatch
