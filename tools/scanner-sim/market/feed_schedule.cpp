/*
 * Keeps four independent deadlines on the steady clock, for update batches, after-hours lists,
 * pings and markers. The caller sleeps until next_due(), then passes its wake-up time to
 * take_due(), which reports each deadline that has been reached and moves it past that time.
 */
#include "scanner-sim/market/feed_schedule.hpp"

#include <algorithm>

namespace tapewatch::sim {

// After a stall, skip the missed slots instead of sending a burst.
FeedSchedule::Clock::time_point next_slot(FeedSchedule::Clock::time_point slot,
                                          FeedSchedule::Clock::duration interval,
                                          FeedSchedule::Clock::time_point now) {
  // With a 100 ms interval and a slot at 0, a call at 30 returns 100 and keeps the rhythm; a call
  // at 250 returns 350, so the clock restarts from now.
  slot += interval;
  return slot > now ? slot : now + interval;
}

FeedSchedule::FeedSchedule(const FeedOptions& options, Clock::time_point start)
    : options_(options),
      next_update_(start + options.update_interval),
      next_afterhours_(start + options.afterhours_interval),
      next_ping_(start + options.ping_interval),
      next_marker_(options.marker_interval.count() > 0 ? start + options.marker_interval
                                                       : Clock::time_point::max()) {}

FeedSchedule::Clock::time_point FeedSchedule::next_due() const {
  return std::min({next_update_, next_afterhours_, next_ping_, next_marker_});
}

FeedSchedule::Due FeedSchedule::take_due(Clock::time_point now) {
  Due due;
  if (now >= next_update_) {
    due.update = true;
    next_update_ = next_slot(next_update_, options_.update_interval, now);
  }
  if (now >= next_afterhours_) {
    due.afterhours = true;
    next_afterhours_ = next_slot(next_afterhours_, options_.afterhours_interval, now);
  }
  if (now >= next_ping_) {
    due.ping = true;
    next_ping_ = next_slot(next_ping_, options_.ping_interval, now);
  }
  // Without a marker interval next_marker_ stays at the clock's maximum, so next_slot() is not
  // reached with a value that adding would overflow.
  if (now >= next_marker_) {
    due.marker = true;
    next_marker_ = next_slot(next_marker_, options_.marker_interval, now);
  }
  return due;
}

}  // namespace tapewatch::sim
