#pragma once

#include <string_view>

#include "app/app.hpp"
#include "term/buffer.hpp"
#include "term/rect.hpp"
#include "term/widgets.hpp"

namespace tapewatch::ui {

// The summary panel: a titled box over four lines counted afresh from every symbol
// (connection and advancers, sectors, dollar-volume leaders, new highs).
// Called with the App mutex held.
void render_summary(term::Buffer& buf, const App& app, term::Rect area);

// The four lines, top to bottom.
term::Line status_line(const App& app);
term::Line sectors_line(const App& app);
term::Line leaders_line(const App& app);
term::Line highs_line(const App& app);

// `text` cut to at most `max_bytes` bytes at a character boundary.
std::string_view cut_to_bytes(std::string_view text, std::size_t max_bytes);

}  // namespace tapewatch::ui
