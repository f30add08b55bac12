#pragma once

#include <iosfwd>
#include <memory>
#include <optional>

#include "app/args.hpp"
#include "replay/player.hpp"
#include "replay/recording_index.hpp"
#include "state/app.hpp"

namespace tapewatch {

// The first pass over the recording of --replay, before the terminal is touched.
// Null, with the reason written to `err`, when it holds nothing to replay (no
// start line with events after it).
std::optional<replay::RecordingIndex> prepare_replay(const std::string& path, std::ostream& err);

// Plays the recording into the App through the same sink the live feed hands its
// messages to: on a thread of its own, the clock from its first line, when
// `threaded`; else the caller drives the player. Throws when the file can no
// longer be read.
std::unique_ptr<replay::Player> start_replay(const Args& args, replay::RecordingIndex index,
                                             AppHandle app, bool threaded = true);

// What the first pass skipped, for standard error once the terminal is given
// back; nothing when it skipped nothing.
void report_skipped(const replay::SkipCounts& skipped, std::ostream& err);

}  // namespace tapewatch
