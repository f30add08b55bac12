/*
 * Copies the rows the current tab shows, following pointers for the after-hours list and positions
 * into the symbols for the rest. Both are resolved here, while the caller's lock still keeps them
 * valid.
 */
#include "print/printed_view.hpp"

#include <cstddef>

#include "state/tabs.hpp"
#include "state/views.hpp"

namespace tapewatch {

PrintedView take_view(const App& app) {
  PrintedView view;
  if (app.tab == kAfterHoursTab) {
    view.after_hours = true;
    for (const AhRow* row : after_hours_rows(app)) view.ah_rows.push_back(*row);
    return view;
  }
  const std::vector<std::size_t> positions = view_rows(app);
  view.rows.reserve(positions.size());
  for (const std::size_t position : positions) view.rows.push_back(app.symbols.row(position));
  return view;
}

}  // namespace tapewatch
