#include "ui/screen.hpp"

#include "ui/summary.hpp"
#include "ui/table.hpp"

namespace tapewatch::ui {

void draw_screen(term::Buffer& buf, const App& app) {
  const term::Rect screen = buf.area();
  render_summary(buf, app, screen.top_rows(kSummaryRows));
  const term::Rect below = screen.below_rows(kSummaryRows);
  if (!below.empty()) render_table(buf, app, below);
}

std::size_t page_size_for(std::optional<std::uint16_t> height) {
  if (!height) return 20;
  return *height > kRowsAroundData ? *height - kRowsAroundData : 0;
}

}  // namespace tapewatch::ui
