/*
 * Connects a run's recorder with the arguments, the App and standard error. The recorder opened
 * here is shared with its caller, its state is mapped to a badge that the App shows, and it is
 * closed before it is asked why it stopped.
 */
#include "app/recording.hpp"

#include <mutex>
#include <optional>
#include <ostream>

#include "version.hpp"
#include "wire/connection_url.hpp"

namespace tapewatch {

namespace {

RecordBadge badge_of(record::RecordState state) {
  switch (state) {
    case record::RecordState::gap:
      return RecordBadge::gap;
    case record::RecordState::stopped:
      return RecordBadge::stopped;
    default:
      return RecordBadge::recording;
  }
}

}  // namespace

// args.record must hold a value, as it is dereferenced unchecked.
std::variant<std::shared_ptr<record::Recorder>, std::string> open_recording(const Args& args) {
  auto opened = record::open_recorder(*args.record);
  if (auto* reason = std::get_if<std::string>(&opened)) {
    return "--record: cannot append to '" + *args.record + "': " + *reason;
  }
  return std::get<std::shared_ptr<record::Recorder>>(std::move(opened));
}

record::RunStart run_start(const FeedTarget& target) {
  const bool quic = target.protocol == FeedProtocol::quic;
  return record::RunStart{kVersion, quic ? "QUIC" : "WebSocket",
                          remove_api_key(quic ? target.quic_url : target.ws_url)};
}

void show_record_state(const record::Recorder& recorder, SharedApp& shared) {
  const RecordBadge badge = badge_of(recorder.state());
  const std::lock_guard lock(shared.mutex);
  // An unchanged badge leaves the change counter alone, so calling this before every frame does
  // not itself count as a change.
  if (shared.app.recording == badge) return;
  shared.app.recording = badge;
  ++shared.app.changes;
}

void finish_recording(record::Recorder& recorder, std::ostream& err) {
  recorder.close();
  // Asked only after close(), so that the report can also cover a stop during the final writes.
  if (const std::optional<std::string> report = recorder.stop_report()) {
    err << "tapewatch: " << *report << std::endl;
  }
}

}  // namespace tapewatch
