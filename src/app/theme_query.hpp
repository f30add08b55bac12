#pragma once

#include <chrono>
#include <system_error>

#include "app/args.hpp"
#include "term/events.hpp"
#include "term/terminal.hpp"
#include "ui/theme.hpp"

namespace tapewatch {

// How long the terminal gets to answer; one that answers nothing costs this once.
inline constexpr std::chrono::milliseconds kThemeQueryWait{1000};

// The theme for the run. A forced one is taken as it is; for auto, the terminal is
// asked for its background colour, then for its device attributes, which every
// terminal answers, and in order: once that answer is in, a background colour that
// has not come is not coming. Keys typed meanwhile are put back for the main loop;
// answers that come after `wait` reach the main loop, which drops them.
std::error_code choose_theme(ThemeChoice choice, term::Terminal& terminal,
                             term::EventReader& events, ui::Theme& theme,
                             std::chrono::milliseconds wait = kThemeQueryWait);

}  // namespace tapewatch
