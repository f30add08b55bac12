#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "state/feed_status.hpp"

namespace tapewatch {

// A moment of a recording: the receive time written on its line, in UTC.
using RecordedTime = std::chrono::sys_time<std::chrono::microseconds>;

// What a recording's start line says of the run that wrote it.
struct RecordedStart {
  std::string version;
  std::string transport;  // "WebSocket" or "QUIC"
  std::string url;        // written without the API key
  bool operator==(const RecordedStart&) const = default;
};

// The clocks a replay hands the connection box and the sink: both read the
// recorded moment, so durations and times of day are those of the recording.
inline FeedClock recorded_clock(RecordedTime at) {
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(at.time_since_epoch());
  return {
      std::chrono::system_clock::time_point(
          std::chrono::duration_cast<std::chrono::system_clock::duration>(at.time_since_epoch())),
      std::chrono::steady_clock::time_point(since_epoch)};
}

// The replay's clock and controls, in the App so that the keys, the frames and
// the player thread share them under the App mutex. The recorded moment runs
// from an anchor: the recorded time `anchor` was shown at the real `anchor_real`,
// and the clock moves `speed` times as fast as real time since, unless paused.
struct ReplayState {
  RecordedTime anchor{};
  std::chrono::steady_clock::time_point anchor_real{};
  double speed = 1;  // 0: as fast as the events can be applied
  bool paused = false;
  bool ended = false;  // every event has been played; the clock stays
  // A jump the keys asked for, which the player carries out.
  std::optional<RecordedTime> jump_to;
  RecordedStart start;  // of the run being played

  RecordedTime now(std::chrono::steady_clock::time_point real) const {
    if (paused || ended || speed <= 0 || real <= anchor_real) return anchor;
    const std::chrono::duration<double, std::micro> played = (real - anchor_real) * speed;
    return anchor + std::chrono::duration_cast<std::chrono::microseconds>(played);
  }

  // Moves the anchor to `real`, so that a change of speed or pause takes effect
  // from the moment shown now.
  void reanchor(std::chrono::steady_clock::time_point real) {
    anchor = now(real);
    anchor_real = real;
  }
};

}  // namespace tapewatch
