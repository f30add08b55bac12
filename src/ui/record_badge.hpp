#pragma once

#include "state/app.hpp"
#include "term/buffer.hpp"
#include "term/rect.hpp"

namespace tapewatch::ui {

// The recording's state at the right end of the summary panel's top border
// (" REC ", " REC gap ", " REC stopped "), right before its corner. Nothing when
// nothing records, or where it would cover the panel's title.
void render_record_badge(term::Buffer& buf, const App& app, term::Rect summary_area);

}  // namespace tapewatch::ui
