#pragma once

#include <variant>

#include "scanner-sim/options.hpp"

namespace tapewatch::sim {

// The name the simulator is installed under, which its help and its errors use.
inline constexpr const char* kProgramName = "tapewatch-sim";

// The options to serve with, or the exit status when the command line asked for
// help (0) or was wrong (2); CLI11 has then printed what to say.
std::variant<SimOptions, int> parse_command_line(int argc, const char* const* argv);

}  // namespace tapewatch::sim
