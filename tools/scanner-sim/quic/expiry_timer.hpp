#pragma once

#include <limits>
#include <optional>

#include <ngtcp2/ngtcp2.h>

namespace tapewatch::sim {

inline constexpr ngtcp2_tstamp kNoExpiry = std::numeric_limits<ngtcp2_tstamp>::max();

// What a connection does about ngtcp2's `expiry` at `now`, given the instant its
// timer already waits for, if any. Setting the timer costs system calls, and
// every packet sent or received moves the expiry, mostly later: a pending wait
// for the same or an earlier instant is kept, and when it fires before anything
// is due the timer is set for what is due then. An expiry already reached (the
// pacing mark of the packets just sent, often) is handled without the timer.
enum class ExpiryAction { keep_timer, set_timer, handle_now };

constexpr ExpiryAction expiry_action(std::optional<ngtcp2_tstamp> armed, ngtcp2_tstamp expiry,
                                     ngtcp2_tstamp now) {
  if (expiry == kNoExpiry) return ExpiryAction::keep_timer;
  if (expiry <= now) return ExpiryAction::handle_now;
  if (!armed || expiry < *armed) return ExpiryAction::set_timer;
  return ExpiryAction::keep_timer;
}

}  // namespace tapewatch::sim
