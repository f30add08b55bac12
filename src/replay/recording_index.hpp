#pragma once

#include <optional>
#include <string>
#include <vector>

#include "replay/event.hpp"
#include "state/feed_status.hpp"

namespace tapewatch::replay {

// A line a jump can start from, with its time.
struct IndexPoint {
  Position at;
  RecordedTime time{};
};

// A snapshot, with the connection as it stood just before it: a jump restores
// the connection, applies the snapshot and plays on from there.
struct SnapshotPoint {
  IndexPoint line;
  bool connected = false;
  FeedStatus feed;
};

// One run of a recording: from its start line to the next one.
struct RunIndex {
  IndexPoint start;
  RecordedStart recorded;
  RecordedTime last{};       // of its last event
  std::uint64_t events = 0;  // after the start line
  std::vector<SnapshotPoint> snapshots;
  std::vector<IndexPoint> after_hours;  // the after-hours lists
};

// What the first pass over a recording learns: its runs and what it skipped.
struct RecordingIndex {
  std::vector<RunIndex> runs;
  SkipCounts skipped;

  // True when some run has an event after its start line.
  bool playable() const;
  // The run a jump to `time` lands in: the last that started by then (the first
  // when none did).
  const RunIndex& run_at(RecordedTime time) const;
};

// Reads the whole recording once. Null, with the reason in `error`, when the
// file cannot be opened.
std::optional<RecordingIndex> index_recording(const std::string& path, std::string& error);

// Which line of `run` a jump to `time` plays from: its last snapshot by then,
// null when there is none (the run's start).
const SnapshotPoint* snapshot_before(const RunIndex& run, RecordedTime time);
// Its last after-hours list by then, null when there is none.
const IndexPoint* after_hours_before(const RunIndex& run, RecordedTime time);

}  // namespace tapewatch::replay
