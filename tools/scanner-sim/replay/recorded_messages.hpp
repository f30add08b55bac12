#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace tapewatch::sim {

// One feed text of a recording, at its time after the recording's first one.
struct RecordedMessage {
  std::chrono::microseconds offset{0};
  std::string text;
};

// The message lines of a recording, in file order; its other lines (the
// recording client's connection) and the lines it cannot read are left out.
// Throws std::runtime_error when the file cannot be opened.
std::vector<RecordedMessage> load_recorded_messages(const std::string& path);

}  // namespace tapewatch::sim
