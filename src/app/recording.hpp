#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <variant>

#include "app/args.hpp"
#include "record/record_line.hpp"
#include "record/recorder.hpp"
#include "state/app.hpp"
#include "transport/feed_task.hpp"

namespace tapewatch {

// The recorder of a run that asked for one (--record), opened before the
// terminal is touched, or the usage error to end with: "--record: cannot append
// to 'FILE': reason".
std::variant<std::shared_ptr<record::Recorder>, std::string> open_recording(const Args& args);

// What a run's start line says of `target`: this version, the transport, and the
// URL it connects to with the API key left out.
record::RunStart run_start(const FeedTarget& target);

// Brings the App's badge in line with the recorder, counting a change so that the
// next frame shows it. Called by the user-interface loop before each frame.
void show_record_state(const record::Recorder& recorder, SharedApp& shared);

// Ends the recording once the terminal is given back: writes what waits, ends
// the last frame, and says on `err` why the recording stopped, if it did.
void finish_recording(record::Recorder& recorder, std::ostream& err);

}  // namespace tapewatch
