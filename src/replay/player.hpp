#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "replay/deliver.hpp"
#include "replay/recording_index.hpp"
#include "replay/recording_reader.hpp"
#include "state/app.hpp"
#include "transport/feed_sink.hpp"

namespace tapewatch::replay {

// Plays a recording into a sink, as a feed source does: each event when the
// replay's clock (App::replay) reaches its time, or at once at speed 0. Runs on
// a thread of its own once started; the keys change App::replay under the App
// mutex and call wake(). The sink reads `clock` for the time of each event.
class Player {
 public:
  // `reader` is a fresh reader of the file `index` was built from.
  Player(std::unique_ptr<RecordingReader> reader, RecordingIndex index, AppHandle app,
         std::shared_ptr<FeedSink> sink, std::shared_ptr<EventClock> clock);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Starts the thread, the replay's clock at the first event.
  void start();
  // The keys changed App::replay.
  void wake();

  // Without the thread, for a caller that drives the replay itself: applies
  // every event up to and including `time`; false when none is left.
  bool play_until(RecordedTime time);
  // Brings the App to the state a straight replay has at `time`: a fresh run,
  // its last after-hours list and snapshot by then, and the events after the
  // snapshot up to `time`. Returns the time jumped to (`time`, or the first
  // run's start when it is earlier).
  RecordedTime jump(RecordedTime time);

 private:
  void run();
  void deliver_next();
  void advance();
  void wait(std::uint64_t seen, std::chrono::steady_clock::time_point until);
  void publish_ended();

  std::unique_ptr<RecordingReader> reader_;
  RecordingIndex index_;
  AppHandle app_;
  std::shared_ptr<FeedSink> sink_;
  std::shared_ptr<EventClock> clock_;
  Event next_;  // the event to play next, while have_next_
  Position next_at_;
  bool have_next_ = false;
  RecordedTime last_played_{};

  std::mutex mutex_;
  std::condition_variable woken_;
  std::atomic<std::uint64_t> pokes_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace tapewatch::replay
