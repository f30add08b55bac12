// What the real tapewatch costs while nothing happens: 10,000 symbols from the
// simulator, then no update, no key. Prints the CPU time the whole process uses
// over about ten seconds as a fraction of the wall time (of one core).
#include <cstdio>
#include <string>

#include "harness/child_process.hpp"

namespace {

using namespace tapewatch::bench;
using namespace std::chrono_literals;

constexpr auto kMeasured = 10s;

// The simulator's market with every clock set far past the run: the snapshot and
// the first after-hours list, then silence.
std::vector<std::string> quiet_simulator() {
  // clang-format off
  return {SCANNER_SIM_BINARY, "--port", "0", "--symbols", "10000", "--rate", "1e-9",
          "--interval-ms", "3600000", "--afterhours-ms", "3600000", "--ping-ms", "3600000"};
  // clang-format on
}

int fail(const char* what) {
  std::fprintf(stderr, "idle cpu bench: %s\n", what);
  return 1;
}

}  // namespace

int main() {
  const PipedChild simulator = start_piped(quiet_simulator());
  if (simulator.pid <= 0) return fail("cannot start the simulator");
  auto stop_simulator = [&simulator] {
    kill(simulator.pid, SIGTERM);
    reap(simulator.pid, 3s);
  };
  std::string said;
  if (!read_until(simulator.out, said, "\n", 10s)) {
    stop_simulator();
    return fail("the simulator did not start");
  }
  const std::size_t colon = said.rfind(':');
  const std::string port = said.substr(colon + 1, said.find('\n', colon) - colon - 1);

  const PtyChild client = start_in_pty(
      {TAPEWATCH_BINARY, "--url", "ws://127.0.0.1:" + port + "/api/ws/scanner"}, 100, 30);
  if (client.pid <= 0) {
    stop_simulator();
    return fail("cannot start tapewatch in a pseudo-terminal");
  }
  std::string screen;
  const bool loaded = read_until(client.master, screen, "10000 symbols", 20s);

  std::optional<double> cpu_before = cpu_seconds(client.pid);
  const auto start = Clock::now();
  // Keep reading the terminal, as a terminal would, so the client never blocks on it.
  while (loaded && Clock::now() - start < kMeasured) read_some(client.master, screen, 100ms);
  std::optional<double> cpu_after = cpu_seconds(client.pid);
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();

  (void)!write(client.master, "q", 1);
  reap(client.pid, 3s);
  stop_simulator();

  if (!loaded) return fail("the snapshot never reached the screen");
  if (!cpu_before || !cpu_after) return fail("cannot read the client's CPU time");
  std::printf("idle_cpu_10k: %.4f\n", (*cpu_after - *cpu_before) / wall);
  return 0;
}
