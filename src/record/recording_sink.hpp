#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "record/record_line.hpp"
#include "record/recorder.hpp"
#include "transport/feed_sink.hpp"

namespace tapewatch::record {

// A link of the feed's chain of sinks that writes every call down as one line of
// the recording, stamped with the wall clock, then passes it on. Built on the
// thread that starts the feed, it queues the run's start line first; every
// other call comes from the feed thread.
class RecordingSink final : public ForwardingSink {
 public:
  RecordingSink(std::shared_ptr<FeedSink> next, std::shared_ptr<Recorder> recorder,
                const RunStart& run);

  void attempt_started() override;
  void connected(bool open) override;
  void message(std::string_view text) override;
  void message_without_text() override;
  void close_reason(std::string_view text) override;
  void attempt_ended(AttemptEnd why, std::chrono::steady_clock::time_point next_at) override;

 private:
  // Writes one line with `format` (a LineWriter member and its arguments) and
  // queues it; nothing at all once the recording has stopped.
  template <typename Format>
  void record(bool droppable, Format format);

  std::shared_ptr<Recorder> recorder_;
  LineWriter lines_;
  std::string line_;  // kept between calls, so a line costs no allocation
};

}  // namespace tapewatch::record
