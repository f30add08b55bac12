#include "state/views.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "state/search.hpp"
#include "state/tabs.hpp"

namespace tapewatch {

namespace {

// Calls `keep` with the storage position of every row the current regular tab
// keeps, in storage order. The tests run in this order: filter, a positive price
// (NaN fails it), the search. Only the search reads whole rows, and only when there
// is one: the rest reads the columns.
template <typename Keep>
void for_each_kept(const App& app, Keep&& keep) {
  const RowTest test = TABS.at(app.tab).test;
  const RowColumns& columns = app.symbols.columns();
  const std::string upper_search = to_upper(app.search);
  std::string scratch;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (!passes(test, columns.chg[i], columns.hodc[i]) || !(columns.last[i] > 0.0)) continue;
    if (!upper_search.empty()) {
      const SymbolRow& row = app.symbols.row(i);
      if (!matches_search(row.sym, row.name, upper_search, scratch)) continue;
    }
    keep(i);
  }
}

// The best max_rows kept rows by `key` (a position's sort value), as a stable sort
// would order them: rows with equal keys keep their storage order. One walk over
// the rows, which every frame makes: the best so far sit in a heap whose top is the
// worst of them, which a better row pushes out. The rows cut off are never sorted.
template <typename Key>
std::vector<const SymbolRow*> best_rows(const App& app, bool ascending, Key&& key) {
  auto before = [&key, ascending](std::size_t a, std::size_t b) {
    const auto key_a = key(a);
    const auto key_b = key(b);
    if (ascending ? key_a < key_b : key_b < key_a) return true;
    if (ascending ? key_b < key_a : key_a < key_b) return false;
    return a < b;
  };
  std::vector<std::size_t> best;
  best.reserve(std::min(app.max_rows, app.symbols.size()));
  for_each_kept(app, [&](std::size_t position) {
    if (best.size() < app.max_rows) {
      best.push_back(position);
      std::push_heap(best.begin(), best.end(), before);
    } else if (before(position, best.front())) {
      std::pop_heap(best.begin(), best.end(), before);
      best.back() = position;
      std::push_heap(best.begin(), best.end(), before);
    }
  });
  std::sort_heap(best.begin(), best.end(), before);
  std::vector<const SymbolRow*> rows;
  rows.reserve(best.size());
  for (const std::size_t position : best) rows.push_back(&app.symbols.row(position));
  return rows;
}

}  // namespace

// The keys are those of comes_before, read from the columns (an absent percentage
// is 0 there already).
std::vector<const SymbolRow*> view_rows(const App& app) {
  if (app.max_rows == 0) return {};
  const SortSpec sort = TABS.at(app.tab).sort;
  const RowColumns& c = app.symbols.columns();
  auto percent = [&sort](const std::vector<double>& column) {
    return [&column, &sort](std::size_t i) {
      return sort.by_magnitude ? std::fabs(column[i]) : column[i];
    };
  };
  switch (sort.key) {
    case SortKey::Volume:
      return best_rows(app, sort.ascending, [&c](std::size_t i) { return c.vol[i]; });
    case SortKey::Change:
      return best_rows(app, sort.ascending, percent(c.chg));
    case SortKey::Gap:
      return best_rows(app, sort.ascending, percent(c.gap));
    case SortKey::Trades:
      return best_rows(app, sort.ascending, [&c](std::size_t i) { return c.tc[i]; });
    case SortKey::HodCount:
      return best_rows(app, sort.ascending, [&c](std::size_t i) { return c.hodc[i]; });
    case SortKey::VolPerMin:
      return best_rows(app, sort.ascending, [&c](std::size_t i) { return c.vpm[i]; });
    case SortKey::Symbol:
      // Compared as std::string compares: bytes as unsigned char, a prefix first.
      return best_rows(app, sort.ascending,
                       [&app](std::size_t i) { return std::string_view(app.symbols.row(i).sym); });
  }
  return {};
}

std::vector<SymbolRow> get_rows(const App& app) {
  const std::vector<const SymbolRow*> rows = view_rows(app);
  std::vector<SymbolRow> copies;
  copies.reserve(rows.size());
  for (const SymbolRow* row : rows) copies.push_back(*row);
  return copies;
}

std::vector<const AhRow*> after_hours_rows(const App& app) {
  const std::string upper_search = to_upper(app.search);
  std::string scratch;
  std::vector<const AhRow*> rows;
  for (const AhRow& row : app.ah_rows) {
    if (matches_search(row.sym, row.name, upper_search, scratch)) rows.push_back(&row);
  }
  return rows;
}

std::size_t total_rows(const App& app) {
  if (app.tab == kAfterHoursTab) return after_hours_rows(app).size();
  // Sorting does not change how many rows there are: count without it.
  std::size_t kept = 0;
  for_each_kept(app, [&kept](std::size_t) { ++kept; });
  return std::min(kept, app.max_rows);
}

}  // namespace tapewatch
