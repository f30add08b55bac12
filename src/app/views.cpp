#include "app/views.hpp"

#include <algorithm>
#include <functional>
#include <string>

#include "app/search.hpp"
#include "app/tabs.hpp"

namespace tapewatch {

namespace {

// Rows the current regular tab keeps, in storage order, unsorted.
// The tests run in this order: filter, a positive price (NaN fails it), the search.
std::vector<const SymbolRow*> kept_rows(const App& app) {
  const TabSpec& spec = TABS.at(app.tab);
  const std::string upper_search = to_upper(app.search);
  std::string scratch;
  std::vector<const SymbolRow*> kept;
  kept.reserve(app.symbols.size());
  for (const SymbolRow& row : app.symbols) {
    if (spec.filter(row) && row.last > 0.0 &&
        matches_search(row.sym, row.name, upper_search, scratch)) {
      kept.push_back(&row);
    }
  }
  return kept;
}

}  // namespace

std::vector<const SymbolRow*> view_rows(const App& app) {
  std::vector<const SymbolRow*> rows = kept_rows(app);
  const SortSpec sort = TABS.at(app.tab).sort;
  if (rows.size() <= app.max_rows) {
    std::stable_sort(rows.begin(), rows.end(), [sort](const SymbolRow* a, const SymbolRow* b) {
      return comes_before(*a, *b, sort);
    });
    return rows;
  }
  // Only the first max_rows of the stable order survive the cut: select them with a
  // partial sort that breaks ties by position, which yields the same rows in the
  // same order as a stable sort, without ordering the thousands cut off. The table
  // stores rows contiguously in iteration order, so a row's address is its position.
  const auto cut = rows.begin() + static_cast<std::ptrdiff_t>(app.max_rows);
  std::partial_sort(rows.begin(), cut, rows.end(), [sort](const SymbolRow* a, const SymbolRow* b) {
    if (comes_before(*a, *b, sort)) return true;
    if (comes_before(*b, *a, sort)) return false;
    return std::less<const SymbolRow*>{}(a, b);
  });
  rows.erase(cut, rows.end());
  return rows;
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
  return std::min(kept_rows(app).size(), app.max_rows);
}

}  // namespace tapewatch
