#pragma once

#include <CLI/CLI.hpp>

namespace tapewatch {

// Throws CLI::ValidationError, naming both options, when the command line holds
// two options that do not go together: a recording is made of the live screen
// only, a replay reads no feed and waits for nothing, a print has no replay pace.
void check_option_pairs(const CLI::App& cli);

}  // namespace tapewatch
