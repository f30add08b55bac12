#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "state/replay_state.hpp"

namespace tapewatch {

// The moment of a recording --at names: a local time of day on the recording's
// first day ("14:30:05", seconds may carry up to six decimals), or a full ISO
// 8601 time with its zone ("2026-12-17T14:30:05Z", "...+01:00").
struct ReplayAt {
  std::optional<std::chrono::microseconds> time_of_day;
  std::optional<RecordedTime> absolute;
  bool operator==(const ReplayAt&) const = default;
};

// Nothing for any other text.
std::optional<ReplayAt> parse_replay_at(std::string_view text);

// The recorded time `at` names in a recording whose first line is at `first`;
// the day of a time of day is `first`'s day in the local time zone (TZ).
RecordedTime resolve_replay_at(const ReplayAt& at, RecordedTime first);

}  // namespace tapewatch
