#pragma once

#include <chrono>

#include "state/replay_state.hpp"

namespace tapewatch {

// The keys of a replay, in normal mode: space pauses and resumes, "+" and "-"
// double and halve the speed, "]" and "[" jump a minute on and back (the player
// carries the jump out). False for any other character. Called with the App
// mutex held; `now` is the real time of the key.
bool handle_replay_key(char32_t c, ReplayState& replay, std::chrono::steady_clock::time_point now);

}  // namespace tapewatch
