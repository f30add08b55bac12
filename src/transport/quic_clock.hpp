#pragma once

#include <ngtcp2/ngtcp2.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace tapewatch {

// ngtcp2 counts time in nanoseconds; these read the steady clock, the clock the
// connection's timer runs on, so an ngtcp2 expiry is a timer deadline as it is.

inline ngtcp2_tstamp quic_now() {
  return static_cast<ngtcp2_tstamp>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

inline ngtcp2_duration to_quic_duration(std::chrono::steady_clock::duration duration) {
  return static_cast<ngtcp2_duration>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count());
}

// An expiry of "never" (UINT64_MAX) becomes a deadline far away but in range.
inline std::chrono::steady_clock::time_point to_steady_time(ngtcp2_tstamp timestamp) {
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(
      static_cast<std::int64_t>(std::min<ngtcp2_tstamp>(timestamp, INT64_MAX / 2))));
}

}  // namespace tapewatch
