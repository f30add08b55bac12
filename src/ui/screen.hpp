#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "state/app.hpp"
#include "term/buffer.hpp"

namespace tapewatch::ui {

// Composes the whole screen from `app` into `buf`, which covers the terminal: the
// summary panel above the table frame. Called with the App mutex held.
void draw_screen(term::Buffer& buf, const App& app);
// The same at `now`, which the connection box reads its times against; in a
// replay, the recorded moment shown (see recorded_clock).
void draw_screen(term::Buffer& buf, const App& app, const FeedClock& now);

// Data rows the table shows on a terminal `height` rows high (20 when the height
// could not be read): how far one page step scrolls. Worked out from the same
// layout the drawing uses.
std::size_t page_size_for(std::optional<std::uint16_t> height);

}  // namespace tapewatch::ui
