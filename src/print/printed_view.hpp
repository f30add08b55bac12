#pragma once

#include <vector>

#include "feed/rows.hpp"
#include "state/app.hpp"

namespace tapewatch {

// The rows of one view, copied out of the App so that they are written without
// holding its mutex: the regular view's rows in its order, or the after-hours list.
struct PrintedView {
  bool after_hours = false;
  std::vector<SymbolRow> rows;
  std::vector<AhRow> ah_rows;
};

// The App's current view (its tab and search), all of its rows: the same rows, in
// the same order, as the screen's table scrolls through. The caller holds the mutex.
PrintedView take_view(const App& app);

}  // namespace tapewatch
