#pragma once

#include <chrono>
#include <cstddef>

#include "scanner-sim/market/feed_options.hpp"

namespace tapewatch::sim {

// When a paced connection sends what: update batches, after-hours lists, pings
// and markers, each on its own clock.
class FeedSchedule {
 public:
  using Clock = std::chrono::steady_clock;

  struct Due {
    bool update = false;
    bool afterhours = false;
    bool ping = false;
    bool marker = false;
  };

  FeedSchedule(const FeedOptions& options, Clock::time_point start);

  Clock::time_point next_due() const;
  // What is due at `now`, in sending order (update, after-hours, ping, marker); moves the clocks
  // on.
  Due take_due(Clock::time_point now);

 private:
  const FeedOptions& options_;
  Clock::time_point next_update_;
  Clock::time_point next_afterhours_;
  Clock::time_point next_ping_;
  Clock::time_point next_marker_;  // never, without a marker interval
};

// The slot after `slot` on a clock of `interval`: after a stall, the first one
// still ahead of `now`, so that missed slots are skipped, not sent in a burst.
FeedSchedule::Clock::time_point next_slot(FeedSchedule::Clock::time_point slot,
                                          FeedSchedule::Clock::duration interval,
                                          FeedSchedule::Clock::time_point now);

}  // namespace tapewatch::sim
