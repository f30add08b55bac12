#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "wire/attempt_end.hpp"

namespace tapewatch {

// The two clocks the connection box reads: the wall clock for the time of day a
// connection opened, the steady clock for every duration.
struct FeedClock {
  std::chrono::system_clock::time_point wall;
  std::chrono::steady_clock::time_point steady;

  static FeedClock now() {
    return {std::chrono::system_clock::now(), std::chrono::steady_clock::now()};
  }
};

// A value one thread writes and others read without a lock. Copies (of a whole
// App, in tests) take the value as it is.
template <typename T>
class Relaxed {
 public:
  Relaxed() = default;
  Relaxed(const Relaxed& other) : value_(other.load()) {}
  Relaxed& operator=(const Relaxed& other) {
    store(other.load());
    return *this;
  }
  T load() const { return value_.load(std::memory_order_relaxed); }
  void store(T value) { value_.store(value, std::memory_order_relaxed); }

 private:
  std::atomic<T> value_{};
};

// What the connection box shows of the feed. The program fills in the transport
// and its URL once; the feed task writes the rest under the App mutex at each
// change of the connection, and the message count and time without it, since
// that is once per message on the hot path.
struct FeedStatus {
  std::string transport;  // "WebSocket" or "QUIC"
  std::string url;        // as shown: the API key masked
  std::string hint;       // a note on the settings, e.g. a protocol that selects no QUIC

  // Since when `connected` has held its value: the time of day it turned true,
  // and on the steady clock whichever way it last turned (the start of the run
  // before the first attempt ends).
  std::chrono::system_clock::time_point connected_at{};
  std::chrono::steady_clock::time_point changed_at = std::chrono::steady_clock::now();

  std::uint64_t attempts = 0;          // attempts started so far
  std::optional<AttemptEnd> last_end;  // why the last attempt ended
  std::optional<std::chrono::steady_clock::time_point> next_attempt_at;  // while waiting

  // Written by the feed task alone, read by frames: no lock.
  Relaxed<std::uint64_t> messages;
  // The steady clock's count at the last message; 0 before the first one.
  Relaxed<std::chrono::steady_clock::rep> last_message_at;

  // One received message: a plain load and store, as the feed task is the only writer.
  void note_message(std::chrono::steady_clock::time_point at) {
    messages.store(messages.load() + 1);
    last_message_at.store(at.time_since_epoch().count());
  }
};

}  // namespace tapewatch
