#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "state/app.hpp"
#include "term/buffer.hpp"

namespace tapewatch::ui {

// Rows the summary panel takes at the top of the screen.
inline constexpr std::uint16_t kSummaryRows = 6;
// Rows of the screen that are not the table's data rows: the summary panel, the
// table frame's borders, the tab line and the blank row under it, the header, the footer.
inline constexpr std::uint16_t kRowsAroundData = 12;

// Composes the whole screen from `app` into `buf`, which covers the terminal: the
// summary panel above the table frame. Called with the App mutex held.
void draw_screen(term::Buffer& buf, const App& app);

// Data rows the table shows on a terminal `height` rows high (20 when the height
// could not be read): how far one page step scrolls.
std::size_t page_size_for(std::optional<std::uint16_t> height);

}  // namespace tapewatch::ui
