#pragma once

#include <string>

#include "state/replay_state.hpp"
#include "term/buffer.hpp"
#include "term/rect.hpp"

namespace tapewatch::ui {

// What a replay shows of itself: the recorded moment on screen (local time),
// and its speed or that it is paused or over. " ▶ 14:30:05 ×2 ".
std::string replay_badge_text(const ReplayState& replay, RecordedTime shown);

// The badge at the right end of the top border of `summary` (the summary
// panel's box), clear of its title; left out where there is no room for it.
void draw_replay_badge(term::Buffer& buf, term::Rect summary, const ReplayState& replay,
                       RecordedTime shown);

}  // namespace tapewatch::ui
