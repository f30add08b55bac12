#pragma once

// A sink that writes down every call the feed task makes, in order, and passes
// it on: for tests that look at what a transport hands over.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "transport/feed_sink.hpp"

namespace tapewatch::test {

// The end of a chain that wants nothing.
class IgnoringSink final : public FeedSink {
 public:
  void attempt_started() override {}
  void connected(bool) override {}
  void message(std::string_view) override {}
  void message_without_text() override {}
  void close_reason(std::string_view) override {}
  void attempt_ended(AttemptEnd, std::chrono::steady_clock::time_point) override {}
};

// Each call as one line: "attempt", "connected", "not connected", "message: TEXT",
// "message without text", "close reason: TEXT", "ended: TEXT".
class RecordingSink final : public ForwardingSink {
 public:
  explicit RecordingSink(std::shared_ptr<FeedSink> next = std::make_shared<IgnoringSink>())
      : ForwardingSink(std::move(next)) {}

  std::vector<std::string> calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
  }

  void attempt_started() override {
    note("attempt");
    ForwardingSink::attempt_started();
  }
  void connected(bool open) override {
    note(open ? "connected" : "not connected");
    ForwardingSink::connected(open);
  }
  void message(std::string_view text) override {
    note("message: " + std::string(text));
    ForwardingSink::message(text);
  }
  void message_without_text() override {
    note("message without text");
    ForwardingSink::message_without_text();
  }
  void close_reason(std::string_view text) override {
    note("close reason: " + std::string(text));
    ForwardingSink::close_reason(text);
  }
  void attempt_ended(AttemptEnd why, std::chrono::steady_clock::time_point next_at) override {
    note("ended: " + why.text);
    ForwardingSink::attempt_ended(std::move(why), next_at);
  }

 private:
  void note(std::string call) {
    const std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace tapewatch::test
