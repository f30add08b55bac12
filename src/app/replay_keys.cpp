#include "app/replay_keys.hpp"

#include <algorithm>

namespace tapewatch {

namespace {

// Within these the speed still reads as a short number.
constexpr double kMinSpeed = 1.0 / 64;
constexpr double kMaxSpeed = 1024;
constexpr std::chrono::minutes kJump{1};

}  // namespace

bool handle_replay_key(char32_t c, ReplayState& replay, std::chrono::steady_clock::time_point now) {
  switch (c) {
    case U' ':
      replay.reanchor(now);
      replay.paused = !replay.paused;
      return true;
    case U'+':
    case U'-':
      replay.reanchor(now);
      // Speed 0 has no double or half: it stays as fast as it goes.
      if (replay.speed > 0) {
        replay.speed =
            std::clamp(c == U'+' ? replay.speed * 2 : replay.speed / 2, kMinSpeed, kMaxSpeed);
      }
      return true;
    case U']':
    case U'[': {
      // Keys pressed before the player took the last jump add up.
      const RecordedTime from = replay.jump_to.value_or(replay.now(now));
      replay.jump_to = c == U']' ? from + kJump : from - kJump;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace tapewatch
