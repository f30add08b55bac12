#pragma once

#include <cstddef>
#include <vector>

#include "feed/rows.hpp"
#include "state/app.hpp"

namespace tapewatch {

// The rows of the current regular view (tab 0..7): those the tab's filter accepts,
// with a positive `last`, matching the search; stably sorted by the tab's order and
// cut to `max_rows`. Pointers into app.symbols, valid while the caller holds the
// mutex and the rows are unchanged; only the rows a caller keeps need copying.
std::vector<const SymbolRow*> view_rows(const App& app);

// Copies of the rows of view_rows(), for callers that keep them past the lock.
std::vector<SymbolRow> get_rows(const App& app);

// The after-hours view: the rows of ah_rows matching the search, in list order.
// No price test and no max_rows cut.
std::vector<const AhRow*> after_hours_rows(const App& app);

// The number of rows in the current view, whichever tab is selected.
std::size_t total_rows(const App& app);

}  // namespace tapewatch
