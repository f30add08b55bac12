#pragma once

#include <cstdint>
#include <string>

#include "state/replay_state.hpp"
#include "wire/attempt_end.hpp"

namespace tapewatch::replay {

// The kind of one recording line: the FeedSink call it records, or the start
// of a run, or a gap the recorder left.
enum class EventKind : std::uint8_t {
  start,
  attempt,
  connected,
  message,
  binary,
  close,
  ended,
  gap
};

// One readable line of a recording. Only the fields of its kind mean anything.
struct Event {
  RecordedTime time{};
  EventKind kind = EventKind::gap;
  bool open = false;          // connected
  std::string text;           // message, close: the text; ended: the reason's text
  RecordedStart start;        // start
  AttemptEndKind end_kind{};  // ended
  std::int64_t retry_ms = 0;  // ended
  std::uint64_t dropped = 0;  // gap
};

// Where a line starts, so that a later pass can read from it again: in a plain
// file `frame` is 0 and `skip` the byte offset; in a .zst file `frame` is the
// offset of the zstd frame holding the line and `skip` how many decompressed
// bytes of that frame come before it.
struct Position {
  std::uint64_t frame = 0;
  std::uint64_t skip = 0;
  bool operator==(const Position&) const = default;
};

// What a pass over a recording skipped, by reason.
struct SkipCounts {
  std::uint64_t unreadable = 0;    // not JSON, an unknown kind, a missing or bad time
  std::uint64_t cut_off = 0;       // ended by the end of the file or of a zstd frame
  std::uint64_t out_of_order = 0;  // earlier than the line before it in its run
  std::uint64_t outside_run = 0;   // before the first start line
  std::uint64_t bad_frames = 0;    // zstd frames damaged or cut off, skipped to the next
  bool operator==(const SkipCounts&) const = default;

  bool any() const { return unreadable + cut_off + out_of_order + outside_run + bad_frames > 0; }
};

// "skipped 3 unreadable lines, 1 zstd frame that was damaged" for the message at
// exit; empty when nothing was skipped.
std::string describe(const SkipCounts& skipped);

}  // namespace tapewatch::replay
