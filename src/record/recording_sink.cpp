#include "record/recording_sink.hpp"

#include <utility>

namespace tapewatch::record {

template <typename Format>
void RecordingSink::record(bool droppable, Format format) {
  if (recorder_->state() == RecordState::stopped) return;
  const WallTime t = std::chrono::system_clock::now();
  line_.clear();
  format(line_, t);
  recorder_->add(line_, t, droppable);
}

RecordingSink::RecordingSink(std::shared_ptr<FeedSink> next, std::shared_ptr<Recorder> recorder,
                             const RunStart& run)
    : ForwardingSink(std::move(next)), recorder_(std::move(recorder)) {
  record(false, [&](std::string& out, WallTime t) { lines_.start(out, t, run); });
}

void RecordingSink::attempt_started() {
  record(false, [this](std::string& out, WallTime t) { lines_.attempt(out, t); });
  ForwardingSink::attempt_started();
}

void RecordingSink::connected(bool open) {
  record(false, [&](std::string& out, WallTime t) { lines_.connected(out, t, open); });
  ForwardingSink::connected(open);
}

void RecordingSink::message(std::string_view text) {
  record(true, [&](std::string& out, WallTime t) { lines_.message(out, t, text); });
  ForwardingSink::message(text);
}

void RecordingSink::message_without_text() {
  record(true, [this](std::string& out, WallTime t) { lines_.binary(out, t); });
  ForwardingSink::message_without_text();
}

void RecordingSink::close_reason(std::string_view text) {
  record(false, [&](std::string& out, WallTime t) { lines_.close(out, t, text); });
  ForwardingSink::close_reason(text);
}

void RecordingSink::attempt_ended(AttemptEnd why, std::chrono::steady_clock::time_point next_at) {
  const auto retry = std::chrono::duration_cast<std::chrono::milliseconds>(
      next_at - std::chrono::steady_clock::now());
  record(false, [&](std::string& out, WallTime t) { lines_.ended(out, t, why, retry.count()); });
  ForwardingSink::attempt_ended(std::move(why), next_at);
}

}  // namespace tapewatch::record
