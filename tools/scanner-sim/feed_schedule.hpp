#pragma once

#include <chrono>
#include <cstddef>

#include "scanner-sim/options.hpp"

namespace tapewatch::sim {

// When a paced connection sends what: update batches at the configured row
// rate, after-hours lists and pings, each on its own clock.
class FeedSchedule {
 public:
  using Clock = std::chrono::steady_clock;

  struct Due {
    std::size_t update_rows = 0;  // 0: no update now
    bool afterhours = false;
    bool ping = false;
    bool marker = false;
  };

  FeedSchedule(const SimOptions& options, Clock::time_point start);

  Clock::time_point next_due() const;
  // What is due at `now`, in sending order (update, after-hours, ping, marker); moves the clocks
  // on.
  Due take_due(Clock::time_point now);

 private:
  const SimOptions& options_;
  double rows_per_interval_;
  double rows_owed_ = 0.0;
  Clock::time_point next_update_;
  Clock::time_point next_afterhours_;
  Clock::time_point next_ping_;
  Clock::time_point next_marker_;  // never, without a marker interval
};

}  // namespace tapewatch::sim
