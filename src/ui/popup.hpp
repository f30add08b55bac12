#pragma once

#include <span>
#include <string_view>

#include "term/buffer.hpp"
#include "term/rect.hpp"
#include "term/widgets.hpp"

namespace tapewatch::ui {

// Where a box of `lines` goes on `screen`, whose lower region below the summary
// panel is `table`: centred on the table frame when it fits there, else centred on
// the whole screen; cut to the screen when it is larger still.
term::Rect popup_area(term::Rect screen, term::Rect table, std::span<const term::Line> lines);

// A box of `lines` titled `title` over whatever `screen` holds, closed by any key
// as its bottom title says; the lines are cut at the box's edges.
void render_popup(term::Buffer& buf, term::Rect screen, term::Rect table, std::string_view title,
                  std::span<const term::Line> lines);

}  // namespace tapewatch::ui
