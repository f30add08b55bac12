#pragma once

#include <chrono>
#include <memory>
#include <string_view>
#include <utility>

#include "wire/attempt_end.hpp"
#include "wire/utf8.hpp"

namespace tapewatch {

// Where a feed source hands what it receives. The transports know nothing of
// what becomes of it: the program builds the sink that decodes and applies. All
// calls of one feed task come from its thread, in the order things happened.
class FeedSink {
 public:
  FeedSink() = default;
  FeedSink(const FeedSink&) = delete;
  FeedSink& operator=(const FeedSink&) = delete;
  virtual ~FeedSink() = default;

  // A connection attempt begins.
  virtual void attempt_started() = 0;
  // The feed is open (true: the service accepted us and messages may follow) or
  // not open.
  virtual void connected(bool open) = 0;
  // One message of the open feed, its text valid UTF-8. Empty pings and pongs
  // only keep a connection alive: they never come here.
  virtual void message(std::string_view text) = 0;
  // One message of the open feed whose payload is no text (not valid UTF-8):
  // traffic of the feed, with nothing to decode.
  virtual void message_without_text() = 0;
  // The reason the service gave when it closed the feed: decoded like a
  // message, but it is the end of the traffic, not part of it.
  virtual void close_reason(std::string_view text) = 0;
  // The attempt ended for `why`; the next begins at `next_at`. The connection
  // is closed by now.
  virtual void attempt_ended(AttemptEnd why, std::chrono::steady_clock::time_point next_at) = 0;
};

// Hands one message of the open feed to the sink, as text when its bytes are
// valid UTF-8; `checked` says they are known to be (a WebSocket text message).
inline void hand_on(FeedSink& sink, std::string_view payload, bool checked = false) {
  if (checked || valid_utf8(payload)) {
    sink.message(payload);
  } else {
    sink.message_without_text();
  }
}

// A link of a chain of sinks: passes every call on to the next sink, which it
// owns. A sink that does something on the way (writes each message to a file,
// say) derives from it, overrides what it looks at and calls on; the program
// hands the transport the head of the chain.
class ForwardingSink : public FeedSink {
 public:
  explicit ForwardingSink(std::shared_ptr<FeedSink> next) : next_(std::move(next)) {}

  void attempt_started() override { next_->attempt_started(); }
  void connected(bool open) override { next_->connected(open); }
  void message(std::string_view text) override { next_->message(text); }
  void message_without_text() override { next_->message_without_text(); }
  void close_reason(std::string_view text) override { next_->close_reason(text); }
  void attempt_ended(AttemptEnd why, std::chrono::steady_clock::time_point next_at) override {
    next_->attempt_ended(std::move(why), next_at);
  }

 private:
  std::shared_ptr<FeedSink> next_;
};

}  // namespace tapewatch
