#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tapewatch::sim {

// One feed text of a recording, at its time after the recording's first one.
struct RecordedMessage {
  std::chrono::microseconds offset{0};
  std::string text;
};

// The message lines of a recording, in file order, one at a time: its other
// lines (the recording client's connection) and the lines it cannot read are
// left out. A pass runs from the first message to the last; rewind() starts
// the next.
class RecordedMessages {
 public:
  RecordedMessages() = default;
  RecordedMessages(const RecordedMessages&) = delete;
  RecordedMessages& operator=(const RecordedMessages&) = delete;
  virtual ~RecordedMessages() = default;

  // The offset of the last message: how long one pass lasts.
  virtual std::chrono::microseconds pass_length() const = 0;
  // The next message of this pass; null past the last one.
  virtual const RecordedMessage* next() = 0;
  // Past the message next() gave.
  virtual void pop() = 0;
  // Back to the first message.
  virtual void rewind() = 0;
};

// Messages held in memory, as given.
std::unique_ptr<RecordedMessages> messages_in_memory(std::vector<RecordedMessage> messages);

// A recording file, read as it plays: one message in memory at a time, so a
// day's recording costs no more than a minute's. Reads the file once to learn
// its length; throws std::runtime_error when it cannot be opened.
std::unique_ptr<RecordedMessages> messages_from_file(const std::string& path);

}  // namespace tapewatch::sim
