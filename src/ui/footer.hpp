#pragma once

#include <cstddef>

#include "term/buffer.hpp"
#include "term/rect.hpp"

namespace tapewatch::ui {

// The key help of normal mode and the position "P/N" (P is scroll + 1, at most N).
void render_footer(term::Buffer& buf, std::size_t scroll, std::size_t row_count, term::Rect area);

}  // namespace tapewatch::ui
