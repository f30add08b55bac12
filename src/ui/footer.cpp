/*
 * Draws the key hints and the scroll position as one line of styled spans.
 */
#include "ui/footer.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "term/widgets.hpp"

namespace tapewatch::ui {

void render_footer(term::Buffer& buf, std::size_t scroll, std::size_t row_count, term::Rect area) {
  using namespace term::colors;
  // Adding 1 to the largest size_t would wrap to 0, so that value is kept and the min below brings
  // it down to row_count.
  const std::size_t after_scroll =
      scroll == std::numeric_limits<std::size_t>::max() ? scroll : scroll + 1;
  // With no rows this reads 0/0; scroll 7 over 5 rows reads 5/5.
  const std::size_t position = std::min(after_scroll, row_count);
  const term::Style key = term::fg(kYellow);
  const term::Style text{};
  term::draw_line(
      buf, area,
      {{"1-9", key},
       {":tabs  ", text},
       {"↑↓jk", key},
       {":scroll  ", text},
       {"PgUp/PgDn", key},
       {":page  ", text},
       {"/", key},
       {":search  ", text},
       {"Esc", key},
       {":clear  ", text},
       {"q", key},
       {":quit  ", text},
       {std::to_string(position) + "/" + std::to_string(row_count), term::fg(kDarkGray)}});
}

}  // namespace tapewatch::ui
