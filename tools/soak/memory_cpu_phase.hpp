#pragma once

#include <filesystem>
#include <string>

namespace tapewatch::soak {

struct SoakSettings {
  double minutes = 30;
  std::string rows_per_second = "5000";  // for each client
  std::string symbols = "10000";
  std::string disconnect_every_ms = "30000";
  std::filesystem::path csv;
};

// Two clients side by side for the whole run, one over wss and one over QUIC,
// against one simulator that cuts the connections of one transport every
// 30 seconds, taking turns. Samples each client's memory and CPU every second
// into the CSV and prints "name: value" figures. False when it could not run.
bool run_memory_cpu_phase(const SoakSettings& settings);

}  // namespace tapewatch::soak
