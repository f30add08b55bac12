/*
 * Walks a recording once and notes, for each run, the lines a jump can start from. Every event
 * also goes through a connection tracker on a scratch App, so the connection state at each
 * snapshot can be stored beside it. The lookups then search these lists by time, relying on the
 * reader to drop lines that go back in time within a run.
 */
#include "replay/recording_index.hpp"

#include <algorithm>
#include <memory>
#include <string_view>
#include <variant>

#include "feed/message.hpp"
#include "replay/deliver.hpp"
#include "replay/recording_reader.hpp"

namespace tapewatch::replay {

namespace {

enum class MessageKind : std::uint8_t { other, snapshot, after_hours };

// Only a text that may name one of the two kinds is decoded: the names as
// written, or written with escapes.
MessageKind kind_of(std::string_view text) {
  // A cheap test that spares most texts the decoding. It may let others through, since the word
  // can stand anywhere in the text; the decoded type decides.
  const bool maybe = text.find("snapshot") != std::string_view::npos ||
                     text.find("afterhours") != std::string_view::npos ||
                     text.find("\\u") != std::string_view::npos;
  if (!maybe) return MessageKind::other;
  const DecodeResult decoded = decode_ws_message(text);
  const auto* message = std::get_if<WsMessage>(&decoded);
  if (message == nullptr) return MessageKind::other;
  if (std::holds_alternative<Snapshot>(*message)) return MessageKind::snapshot;
  if (std::holds_alternative<AfterHoursGainers>(*message)) return MessageKind::after_hours;
  return MessageKind::other;
}

// The last point of `points` at or before `time`.
template <typename Point, typename TimeOf>
const Point* last_by(const std::vector<Point>& points, RecordedTime time, TimeOf time_of) {
  // Finds the first point later than `time` and steps back one. For points at 10, 20, 20 and 30,
  // time 20 gives the second 20, and time 5 gives null.
  const auto after =
      std::upper_bound(points.begin(), points.end(), time,
                       [&](RecordedTime t, const Point& p) { return t < time_of(p); });
  return after == points.begin() ? nullptr : &*std::prev(after);
}

}  // namespace

bool RecordingIndex::playable() const {
  return std::ranges::any_of(runs, [](const RunIndex& run) { return run.events > 0; });
}

// Needs at least one run. The scan does not stop at a later start, as the reader checks time order
// only inside a run; among those started by `time`, the last in the file wins.
const RunIndex& RecordingIndex::run_at(RecordedTime time) const {
  const RunIndex* found = &runs.front();
  for (const RunIndex& run : runs) {
    if (run.start.time <= time) found = &run;
  }
  return *found;
}

std::optional<RecordingIndex> index_recording(const std::string& path, std::string& error) {
  auto reader = RecordingReader::open(path, error);
  if (!reader) return std::nullopt;
  RecordingIndex index;
  SharedApp scratch(0);
  EventClock clock;
  const std::unique_ptr<FeedSink> tracker = connection_tracker(scratch, clock);
  Event event;
  Position at;
  while (reader->next(event, at)) {
    clock.now = event.time;
    if (event.kind == EventKind::start) {
      index.runs.push_back(RunIndex{{at, event.time}, event.start, event.time, 0, {}, {}});
      start_run(scratch, event.start, event.time);
      continue;
    }
    // There is a run here, because the reader yields nothing before the first start line.
    RunIndex& run = index.runs.back();
    ++run.events;
    run.last = event.time;
    if (event.kind == EventKind::message) {
      switch (kind_of(event.text)) {
        case MessageKind::snapshot:
          // Taken before deliver() below hands this event to the tracker, so it is the state just
          // before the snapshot.
          run.snapshots.push_back({{at, event.time}, scratch.app.connected, scratch.app.feed});
          break;
        case MessageKind::after_hours:
          run.after_hours.push_back({at, event.time});
          break;
        case MessageKind::other:
          break;
      }
    }
    deliver(event, *tracker);
  }
  index.skipped = reader->skipped();
  return index;
}

const SnapshotPoint* snapshot_before(const RunIndex& run, RecordedTime time) {
  return last_by(run.snapshots, time, [](const SnapshotPoint& p) { return p.line.time; });
}

const IndexPoint* after_hours_before(const RunIndex& run, RecordedTime time) {
  return last_by(run.after_hours, time, [](const IndexPoint& p) { return p.time; });
}

}  // namespace tapewatch::replay
