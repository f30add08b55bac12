#include "scanner-sim/replay/recorded_messages.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "replay/recording_reader.hpp"

namespace tapewatch::sim {

std::vector<RecordedMessage> load_recorded_messages(const std::string& path) {
  std::string error;
  const auto reader = replay::RecordingReader::open(path, error);
  if (!reader) throw std::runtime_error("cannot read the recording " + path + ": " + error);
  std::vector<RecordedMessage> messages;
  std::optional<RecordedTime> first;
  replay::Event event;
  replay::Position at;
  while (reader->next(event, at)) {
    if (event.kind != replay::EventKind::message) continue;
    if (!first) first = event.time;
    // A later run may start earlier than the one before it; it then plays at once.
    const auto offset = std::max(event.time - *first, std::chrono::microseconds{0});
    const auto floor = messages.empty() ? offset : std::max(offset, messages.back().offset);
    messages.push_back({floor, std::move(event.text)});
  }
  return messages;
}

}  // namespace tapewatch::sim
