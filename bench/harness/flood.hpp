#pragma once

#include <cstdint>

#include "scanner-sim/options.hpp"

namespace tapewatch::bench {

// The simulator's flood for ingest figures: one-row updates of a 1000-symbol
// market as fast as the socket takes them, `updates` of them per connection.
inline sim::SimOptions flood_options(std::uint64_t updates) {
  sim::SimOptions options;
  options.symbols = 1000;
  options.rows_per_second = 0;
  options.flood_count = updates;
  return options;
}

}  // namespace tapewatch::bench
