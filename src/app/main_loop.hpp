#pragma once

#include "app/args.hpp"
#include "app/runtime.hpp"

namespace tapewatch {

// Owns the terminal for the whole run: raw mode and the alternate screen, the feed
// task, one frame per iteration and keys to handle_key, until a quit key or a
// signal to end (SIGTERM, SIGHUP, SIGINT); SIGTSTP and control-Z suspend. Returns
// the exit status: 0 after a quit, 128 + the signal's number after such a signal,
// 1 after a terminal failure ("Error: " and its description on standard error).
int run_main_loop(const Args& args, Runtime& runtime);

}  // namespace tapewatch
