#pragma once

#include <sys/types.h>

#include <fstream>
#include <optional>
#include <string>

namespace tapewatch::soak {

// The resident memory of a process (VmRSS), in KiB.
inline std::optional<long> resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kib = 0;
      if (status >> kib) return kib;
      return std::nullopt;
    }
    status.ignore(1 << 20, '\n');
  }
  return std::nullopt;
}

}  // namespace tapewatch::soak
