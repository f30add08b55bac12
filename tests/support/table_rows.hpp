#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "feed/rows.hpp"
#include "state/app.hpp"
#include "state/symbol_table.hpp"
#include "state/tabs.hpp"
#include "state/views.hpp"

namespace tapewatch::test {

// Every row of a table in storage order, read back whole.
inline std::vector<SymbolRow> all_rows(const SymbolTable& table) {
  std::vector<SymbolRow> rows;
  for (std::size_t i = 0; i < table.size(); ++i) rows.push_back(table.row(i));
  return rows;
}

// Equal bit for bit: NaN equals the same NaN, -0.0 differs from 0.0.
inline bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
inline bool same_bits(const std::optional<double>& a, const std::optional<double>& b) {
  return a.has_value() == b.has_value() && (!a || same_bits(*a, *b));
}

// Every field equal, reals bit for bit.
inline bool same_row(const SymbolRow& a, const SymbolRow& b) {
  return a.sym == b.sym && a.name == b.name && same_bits(a.last, b.last) &&
         same_bits(a.chg, b.chg) && a.vol == b.vol && same_bits(a.rvol, b.rvol) &&
         a.float_ == b.float_ && same_bits(a.gap, b.gap) && same_bits(a.hod, b.hod) &&
         a.hodc == b.hodc && same_bits(a.dvol, b.dvol) && same_bits(a.mcap, b.mcap) &&
         a.sector == b.sector && a.tc == b.tc && a.vpm == b.vpm;
}

// The same rows under the same symbols, whatever their storage order.
inline bool same_rows(const SymbolTable& a, const SymbolTable& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto other = b.find(a.sym(i));
    if (!other || !same_row(a.row(i), b.row(*other))) return false;
  }
  return true;
}

// The rows of view_rows() read back whole, as a caller that keeps them past the
// lock would.
inline std::vector<SymbolRow> get_rows(const App& app) {
  std::vector<SymbolRow> rows;
  for (const std::size_t position : view_rows(app)) rows.push_back(app.symbols.row(position));
  return rows;
}

// The views' rules applied to whole rows, for tests that sort and filter rows
// themselves: the same keys as the views read from the columns.
struct RowFields {
  std::int64_t vol(const SymbolRow& r) const { return r.vol; }
  double chg(const SymbolRow& r) const { return r.chg.value_or(0.0); }
  double gap(const SymbolRow& r) const { return r.gap.value_or(0.0); }
  std::int64_t tc(const SymbolRow& r) const { return r.tc; }
  std::uint32_t hodc(const SymbolRow& r) const { return r.hodc; }
  std::int64_t vpm(const SymbolRow& r) const { return r.vpm; }
  std::string_view sym(const SymbolRow& r) const { return r.sym; }
};

// True when `a` comes before `b` in a view sorted by `spec`.
inline bool comes_before(const SymbolRow& a, const SymbolRow& b, SortSpec spec) {
  return with_sort_key(spec, RowFields{},
                       [&](auto key) { return ordered_before(key(a), key(b), spec.ascending); });
}

// Whether a tab's filter keeps a row (the price and the search aside).
inline bool tab_keeps(const TabSpec& tab, const SymbolRow& row) {
  return passes(tab.test, row.chg.value_or(0.0), row.hodc);
}

}  // namespace tapewatch::test
