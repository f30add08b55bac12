#pragma once

#include <vector>

#include "term/buffer.hpp"
#include "term/rect.hpp"
#include "term/widgets.hpp"

namespace tapewatch::ui {

// The help box's lines: the keys of both modes side by side, then each view with
// what it keeps and how it is sorted; in a replay, its own keys after the others.
std::vector<term::Line> help_lines(bool replay = false);

// Where the box goes on `screen`, whose lower region below the summary panel is
// `table`: centred on the table frame when it fits there, else centred on the whole
// screen; cut to the screen when it is larger still.
term::Rect help_area(term::Rect screen, term::Rect table);

// The help box over whatever `screen` holds; its lines are cut at the box's edges.
void render_help(term::Buffer& buf, term::Rect screen, term::Rect table, bool replay = false);

}  // namespace tapewatch::ui
