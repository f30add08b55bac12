#pragma once

#include <string>

namespace tapewatch::sim {

// A recording served instead of the synthetic market.
struct ReplayOptions {
  std::string file;    // written by tapewatch --record, plain or .zst
  double speed = 1.0;  // 2 plays twice as fast; 0 as fast as it goes
  bool loop = false;   // at the end, start again from the first message
};

}  // namespace tapewatch::sim
