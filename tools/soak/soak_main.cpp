// The soak driver behind scripts/soak: the real client for many minutes over
// both transports, then the screen's latency at rising update rates. Usage:
// soak_driver MINUTES OUTPUT_DIR; MINUTES 0 runs the latency steps alone.
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "soak/latency_phase.hpp"
#include "soak/memory_cpu_phase.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s MINUTES OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  double minutes = 0;
  try {
    minutes = std::stod(argv[1]);
  } catch (const std::exception&) {
    minutes = -1;
  }
  if (!(minutes >= 0)) {
    std::fprintf(stderr, "soak: MINUTES must be a number of minutes, not %s\n", argv[1]);
    return 2;
  }
  const std::filesystem::path out = argv[2];
  std::filesystem::create_directories(out);

  if (minutes > 0) {
    tapewatch::soak::SoakSettings soak;
    soak.minutes = minutes;
    soak.csv = out / "memory_cpu.csv";
    if (!tapewatch::soak::run_memory_cpu_phase(soak)) return 1;
  }
  tapewatch::soak::LatencySettings latency;
  latency.csv = out / "latency.csv";
  tapewatch::soak::run_latency_phase(latency);
  return 0;
}
