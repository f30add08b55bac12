#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "feed/decoder.hpp"
#include "state/app.hpp"
#include "transport/feed_sink.hpp"

namespace tapewatch {

// The program's sink, at the end of the chain: counts every message, decodes
// texts and applies them to the App, and keeps the connection box's flag,
// attempts and reasons. Its decoder lives from the first text of a connection
// until the attempt ends, so that a connection's buffers go with it.
class AppFeedSink final : public FeedSink {
 public:
  explicit AppFeedSink(AppHandle app);
  // With the clock the connection box's times are read from: a replay's, which
  // gives each event's recorded time.
  AppFeedSink(AppHandle app, std::function<FeedClock()> clock);

  void attempt_started() override;
  void connected(bool open) override;
  void message(std::string_view text) override;
  void message_without_text() override;
  void close_reason(std::string_view text) override;
  void attempt_ended(AttemptEnd why, std::chrono::steady_clock::time_point next_at) override;

 private:
  FeedDecoder& decoder();
  FeedClock now() const { return clock_ ? clock_() : FeedClock::now(); }
  std::chrono::steady_clock::time_point steady_now() const {
    return clock_ ? clock_().steady : std::chrono::steady_clock::now();
  }

  AppHandle app_;
  std::optional<FeedDecoder> decoder_;
  std::function<FeedClock()> clock_;  // none: the real clocks
};

}  // namespace tapewatch
