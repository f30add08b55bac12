/*
 * Supplies recorded messages one at a time, from a vector or straight from a file. Callers look at
 * a message with next(), which gives the same one until pop() moves on, and rewind() begins
 * another pass. The file variant reads everything once on construction to learn the pass length,
 * then reopens the file for each pass.
 */
#include "scanner-sim/replay/recorded_messages.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

#include "replay/recording_reader.hpp"

namespace tapewatch::sim {

namespace {

class InMemory final : public RecordedMessages {
 public:
  explicit InMemory(std::vector<RecordedMessage> messages) : messages_(std::move(messages)) {}

  // Takes the last offset as the length, so the messages must be given in ascending order of
  // offset.
  std::chrono::microseconds pass_length() const override {
    return messages_.empty() ? std::chrono::microseconds{0} : messages_.back().offset;
  }
  const RecordedMessage* next() override {
    return next_ < messages_.size() ? &messages_[next_] : nullptr;
  }
  void pop() override { ++next_; }
  void rewind() override { next_ = 0; }

 private:
  const std::vector<RecordedMessage> messages_;
  std::size_t next_ = 0;
};

class FromFile final : public RecordedMessages {
 public:
  explicit FromFile(std::string path) : path_(std::move(path)) {
    std::string error;
    if (!open(error)) throw std::runtime_error("cannot read the recording " + path_ + ": " + error);
    std::chrono::microseconds last{0};
    // This pass goes through next() itself, so the length includes the same clamping of offsets
    // that playback applies.
    while (const RecordedMessage* message = next()) {
      last = message->offset;
      pop();
    }
    pass_length_ = last;
    rewind();
  }

  std::chrono::microseconds pass_length() const override { return pass_length_; }

  const RecordedMessage* next() override {
    // A message already read is kept until pop(), so looking twice does not skip one.
    if (have_next_) return &next_;
    if (!reader_) return nullptr;
    replay::Event event;
    replay::Position at;
    while (reader_->next(event, at)) {
      if (event.kind != replay::EventKind::message) continue;
      if (!first_) first_ = event.time;
      // A later run may start earlier than the one before it; it then plays at once.
      const auto offset = std::max(event.time - *first_, std::chrono::microseconds{0});
      // With messages at 0 s and 5 s, a later run that starts before the first message gets offset
      // 0, which floor_ raises to 5 s.
      next_ = {std::max(offset, floor_), std::move(event.text)};
      floor_ = next_.offset;
      have_next_ = true;
      return &next_;
    }
    return nullptr;
  }
  void pop() override { have_next_ = false; }

  // A file gone since the first pass makes an empty pass.
  void rewind() override {
    std::string ignored;
    open(ignored);
  }

 private:
  bool open(std::string& error) {
    reader_ = replay::RecordingReader::open(path_, error);
    // Without this reset, the messages of a second pass would all be raised to the end of the
    // first and come due together.
    floor_ = std::chrono::microseconds{0};
    have_next_ = false;
    // On failure reader_ stays null, which next() reports as the end of the pass.
    return reader_ != nullptr;
  }

  const std::string path_;
  std::unique_ptr<replay::RecordingReader> reader_;
  std::optional<RecordedTime> first_;   // the first message's time, the same every pass
  std::chrono::microseconds floor_{0};  // no message plays before the one before it
  std::chrono::microseconds pass_length_{0};
  RecordedMessage next_;
  bool have_next_ = false;
};

}  // namespace

std::unique_ptr<RecordedMessages> messages_in_memory(std::vector<RecordedMessage> messages) {
  return std::make_unique<InMemory>(std::move(messages));
}

std::unique_ptr<RecordedMessages> messages_from_file(const std::string& path) {
  return std::make_unique<FromFile>(path);
}

}  // namespace tapewatch::sim
