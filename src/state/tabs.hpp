#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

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

// The key of a percentage (chg, gap; 0 when absent), by magnitude if asked.
inline double percent_key(double value, bool by_magnitude) {
  return by_magnitude ? std::fabs(value) : value;
}

// Whether key `a` comes before key `b`. Equal keys, and reals that cannot be
// ordered, are neither before nor after each other. Strings compare as
// std::string does: bytes as unsigned char, a prefix first.
template <typename Key>
bool ordered_before(const Key& a, const Key& b, bool ascending) {
  return ascending ? a < b : b < a;
}

// Calls `use(key)`, where `key(row)` is the sort key of `spec` for a row read
// through `fields`: fields.vol(row), fields.chg(row) (0 when absent), and so on
// for gap, tc, hodc, vpm and sym. A row is whatever `fields` reads: a position in
// the table's columns, or a whole row. The key's kind is chosen here once, so the
// caller's walk is compiled for each.
template <typename Fields, typename Use>
decltype(auto) with_sort_key(SortSpec spec, const Fields& fields, Use&& use) {
  const bool by_magnitude = spec.by_magnitude;
  switch (spec.key) {
    case SortKey::Volume:
      break;
    case SortKey::Change:
      return use([fields, by_magnitude](const auto& row) {
        return percent_key(fields.chg(row), by_magnitude);
      });
    case SortKey::Gap:
      return use([fields, by_magnitude](const auto& row) {
        return percent_key(fields.gap(row), by_magnitude);
      });
    case SortKey::Trades:
      return use([fields](const auto& row) { return fields.tc(row); });
    case SortKey::HodCount:
      return use([fields](const auto& row) { return fields.hodc(row); });
    case SortKey::VolPerMin:
      return use([fields](const auto& row) { return fields.vpm(row); });
    case SortKey::Symbol:
      return use([fields](const auto& row) { return fields.sym(row); });
  }
  return use([fields](const auto& row) { return fields.vol(row); });
}

}  // namespace tapewatch
