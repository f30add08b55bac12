#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "state/app.hpp"
#include "term/buffer.hpp"
#include "term/rect.hpp"
#include "term/widgets.hpp"

namespace tapewatch::ui {

// A duration as the box says it: "13 s" under a minute, "2 min 13 s" under an
// hour, "3 h 5 min" under a day, "2 d 3 h" beyond.
std::string spoken_duration(std::chrono::seconds duration);

// The connection box's lines at `now`: the transport and its URL (the key
// masked), since when the feed is connected or for how long it is not, why the
// last attempt ended, when the next begins, the attempts and the messages.
std::vector<term::Line> connection_box_lines(const App& app, const FeedClock& now);

// The same lines as plain text: a frame that shows the box changes exactly when it does.
std::string connection_box_text(const App& app, const FeedClock& now);

// The box over whatever `screen` holds, placed as the help box is; its lines are
// cut at its edges. Server texts in it are drawn as every text is, their control
// and format characters replaced.
void render_connection_box(term::Buffer& buf, term::Rect screen, term::Rect table, const App& app,
                           const FeedClock& now);

}  // namespace tapewatch::ui
