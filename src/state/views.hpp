#pragma once

#include <cstddef>
#include <vector>

#include "feed/rows.hpp"
#include "state/app.hpp"

namespace tapewatch {

// The rows of the current regular view (tab 0..7): those the tab's filter accepts,
// with a positive `last`, matching the search; stably sorted by the tab's order and
// cut to `max_rows`. Their positions in app.symbols, valid while the caller holds
// the mutex and the rows are unchanged: app.symbols.row() reads a row whole, for
// the rows a caller shows or keeps.
std::vector<std::size_t> view_rows(const App& app);

// The after-hours view: the rows of ah_rows matching the search, in list order.
// No price test and no max_rows cut.
std::vector<const AhRow*> after_hours_rows(const App& app);

// The number of rows in the current view, whichever tab is selected.
std::size_t total_rows(const App& app);

}  // namespace tapewatch
