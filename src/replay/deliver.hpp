#pragma once

#include <memory>

#include "replay/event.hpp"
#include "state/app.hpp"
#include "transport/feed_sink.hpp"

namespace tapewatch::replay {

// Hands one recorded event to `sink` as the transport once did. The retry time
// of an ended attempt lands on the recording's clock (see recorded_clock).
// Start lines and gaps are no FeedSink call: they do nothing here.
void deliver(const Event& event, FeedSink& sink);

// A start line: the App's feed state starts over empty, as at the start of the
// run that wrote it (no rows, no after-hours list, not connected, no attempts).
void start_run(SharedApp& shared, const RecordedStart& start, RecordedTime time);

// Puts the connection back as it stood at a snapshot a jump starts from.
void restore_connection(SharedApp& shared, bool connected, const FeedStatus& feed);

// The time recorded events happen at, read by sinks as their clock: set by
// whoever delivers, before each event.
struct EventClock {
  RecordedTime now{};
  FeedClock read() const { return recorded_clock(now); }
};

// A sink that keeps only what the connection box shows (the flag, attempts,
// reasons, the message count) in `shared`, without decoding a thing: what the
// first pass keeps at each snapshot for jumps.
std::unique_ptr<FeedSink> connection_tracker(SharedApp& shared, const EventClock& clock);

}  // namespace tapewatch::replay
