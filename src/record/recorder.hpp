#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <variant>

#include "record/frame_encoder.hpp"
#include "record/record_line.hpp"

namespace tapewatch::record {

// What the screen shows of a recording: under way, under way after dropping
// messages, or stopped for good by a failed write.
enum class RecordState : std::uint8_t { recording, gap, stopped };

struct RecorderSettings {
  // Lines waiting for the writer, at most: a message past it is dropped from the
  // file (never from the screen) and counted in a gap line.
  std::size_t queue_bytes = std::size_t{64} << 20U;
  // A frame, or a plain file's bytes, go out at most this long after the writer
  // took their first line; it takes lines at least every `wake`.
  std::chrono::milliseconds frame_time{500};
  std::chrono::milliseconds wake{100};
};

// The writing side of a recording: the feed thread hands it whole lines, which
// cost it a copy into a bounded queue and never a wait on the disk; a thread of
// its own compresses and writes them.
class Recorder {
 public:
  using Write = std::function<std::error_code(std::string_view)>;

  // `name` is the file as the user gave it, for the report of a stop.
  Recorder(std::string name, std::unique_ptr<FrameEncoder> encoder, Write write,
           RecorderSettings settings = {});
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Queues one whole line received at `t`. A message line (`droppable`) is
  // dropped when the queue is full; every other line (the connection's) is small
  // and rare, and always kept, so the file never loses where a connection began.
  void add(std::string_view line, WallTime t, bool droppable);

  // Cheap enough for every frame and every message.
  RecordState state() const { return state_.load(std::memory_order_relaxed); }

  // Writes what waits, ends the last frame and lets go of the file. Later lines
  // are ignored. Idempotent.
  void close();

  // After a failed write: "recording to NAME stopped at HH:MM:SS: reason".
  std::optional<std::string> stop_report() const;

 private:
  void run();
  // Takes what waits, with a gap line for what was dropped; under the mutex.
  void take(std::string& batch);
  void fail(const std::string& reason);

  const std::string name_;
  const std::unique_ptr<FrameEncoder> encoder_;
  Write write_;
  const RecorderSettings settings_;
  std::atomic<RecordState> state_{RecordState::recording};

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::string pending_;
  bool closing_ = false;
  std::uint64_t dropped_ = 0;
  WallTime dropped_from_;
  WallTime dropped_to_;
  LineWriter gap_lines_;
  std::optional<std::string> stop_report_;

  std::thread writer_;
};

// A recorder appending to `path`, compressed when its name ends in ".zst", or why
// the file cannot be appended to. A plain file that ends in a cut line gets a
// line feed first, so the new run starts on a line of its own.
std::variant<std::shared_ptr<Recorder>, std::string> open_recorder(const std::string& path,
                                                                   RecorderSettings settings = {});

}  // namespace tapewatch::record
