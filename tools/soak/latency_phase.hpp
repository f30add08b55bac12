#pragma once

#include <filesystem>
#include <vector>

namespace tapewatch::soak {

struct LatencySettings {
  std::vector<int> rates{5'000,  10'000, 20'000,
                         40'000, 80'000, 160'000};  // rows a second, in steps
  std::filesystem::path csv;
};

// For each transport, steps the update rate up and measures how long the
// simulator's latency marker takes to reach the client's screen; prints the
// figures of each step and the highest rate that stays within 200 ms at the
// 95th percentile. Stops a transport's steps at the first that fails.
void run_latency_phase(const LatencySettings& settings);

}  // namespace tapewatch::soak
