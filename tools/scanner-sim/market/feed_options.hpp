#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tapewatch::sim {

// The market and the pace of its feed, whatever carries it.
struct FeedOptions {
  std::size_t symbols = 2000;
  std::uint64_t seed = 1;
  double rows_per_second = 300.0;  // 0: flood, updates as fast as the socket takes them
  std::chrono::milliseconds update_interval{100};
  std::chrono::milliseconds afterhours_interval{3000};
  std::chrono::milliseconds ping_interval{5000};
  std::size_t flood_rows_per_update = 1;
  std::uint64_t flood_count =
      0;  // updates per connection in flood mode, then a normal close; 0: no end
  // This often, a paced connection sends the latency marker (messages.hpp); 0: never.
  std::chrono::milliseconds marker_interval{0};
};

}  // namespace tapewatch::sim
