#pragma once

#include "app/args.hpp"
#include "app/feed_thread.hpp"
#include "replay/recording_index.hpp"

namespace tapewatch {

// A run with --print: connects as the screen does, with no terminal, waits for
// the data of the view (a snapshot, or the after-hours list for view 9), writes
// the view once on standard output and returns the exit status: 0 when written
// (also when the reader closed its end early), 1 when the wait passed first (the
// reason on standard error, nothing on standard output) or writing failed.
int run_print(const Args& args, const PrintRequest& request, FeedThread& feed_thread);

// A print run with --replay: the recording played as fast as it goes up to --at
// (which the command line requires), through the same sink as the screen's replay, and
// the view as it then stood written as run_print writes it.
int print_replay(const Args& args, const PrintRequest& request, replay::RecordingIndex index);

}  // namespace tapewatch
