#include "state/views.hpp"

#include <algorithm>
#include <functional>
#include <string>

#include "state/search.hpp"
#include "state/tabs.hpp"

namespace tapewatch {

namespace {

// Calls `keep` with every row the current regular tab keeps, in storage order.
// The tests run in this order: filter, a positive price (NaN fails it), the search.
template <typename Keep>
void for_each_kept(const App& app, Keep&& keep) {
  const TabSpec& spec = TABS.at(app.tab);
  const std::string upper_search = to_upper(app.search);
  std::string scratch;
  for (const SymbolRow& row : app.symbols) {
    if (spec.filter(row) && row.last > 0.0 &&
        matches_search(row.sym, row.name, upper_search, scratch)) {
      keep(row);
    }
  }
}

}  // namespace

std::vector<const SymbolRow*> view_rows(const App& app) {
  const SortSpec sort = TABS.at(app.tab).sort;
  // Rows with equal keys keep their iteration order, as in a stable sort: the
  // table stores rows contiguously in that order, so a row's address is its place.
  auto before = [sort](const SymbolRow* a, const SymbolRow* b) {
    if (comes_before(*a, *b, sort)) return true;
    if (comes_before(*b, *a, sort)) return false;
    return std::less<const SymbolRow*>{}(a, b);
  };
  // One walk over the rows, which every frame makes: the best max_rows so far sit
  // in a heap whose top is the worst of them, which a better row pushes out. No
  // list of every kept row is built, and the rows cut off are never sorted.
  std::vector<const SymbolRow*> best;
  if (app.max_rows == 0) return best;
  best.reserve(std::min(app.max_rows, app.symbols.size()));
  for_each_kept(app, [&](const SymbolRow& row) {
    if (best.size() < app.max_rows) {
      best.push_back(&row);
      std::push_heap(best.begin(), best.end(), before);
    } else if (before(&row, best.front())) {
      std::pop_heap(best.begin(), best.end(), before);
      best.back() = &row;
      std::push_heap(best.begin(), best.end(), before);
    }
  });
  std::sort_heap(best.begin(), best.end(), before);
  return best;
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
  for_each_kept(app, [&kept](const SymbolRow&) { ++kept; });
  return std::min(kept, app.max_rows);
}

}  // namespace tapewatch
