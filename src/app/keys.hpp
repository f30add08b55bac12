#pragma once

#include <cstddef>

#include "state/app.hpp"
#include "term/event.hpp"
#include "term/key_event.hpp"

namespace tapewatch {

// Applies one key to the view fields of `app` (never its data) and returns true when
// the program is to quit. `page_size` is how many rows one page step moves. While
// the help box or the connection box is open, a key only closes it (control-c
// still quits).
// Called with the App mutex held.
bool handle_key(const term::KeyEvent& event, App& app, std::size_t page_size);

enum class Action { Stay, Quit, Suspend };

// One input event. Control-Z in normal mode suspends, the help box open or not (in
// search mode it is typed like any other character); other keys go to handle_key. A paste in
// search mode joins the search text on one line; otherwise pastes, mouse reports and focus
// changes change nothing: pasted text is never taken as keys.
// Called with the App mutex held.
Action handle_event(const term::Event& event, App& app, std::size_t page_size);

}  // namespace tapewatch
