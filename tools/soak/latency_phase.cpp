/*
 * Measures how old a marker stamp is when it reaches the client's screen, for each transport at
 * each requested row rate. Every step runs its own simulator and client, lets them settle, then
 * samples new markers while draining the terminal. The samples go to a shared CSV as they come,
 * and their percentiles to stdout. A transport's steps stop at the first rate that fails.
 */
#include "soak/latency_phase.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "scanner-sim/market/messages.hpp"
#include "soak/client_screen.hpp"
#include "soak/simulator_process.hpp"

namespace tapewatch::soak {

namespace {

using namespace std::chrono_literals;

constexpr auto kWarmUp = 3s;     // after the marker first shows: the snapshot settles
constexpr auto kMeasured = 10s;  // at a marker every 200 ms, about 50 samples
constexpr double kLimitMs = 200.0;

struct Step {
  std::vector<double> latencies_ms;
  double rows_per_second = 0;  // what the simulator sent while we measured
  std::string failure;         // why the step could not be measured
};

double percentile(std::vector<double> values, double fraction) {
  // A step that failed early has no samples, so its figures print as 0.
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Nearest rank: 50 samples at 0.95 give 47.5, rounded up to 48, so the value at index 47. The
  // floor of 1 below keeps a zero fraction from indexing before the start.
  const auto rank =
      static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())));
  return values[std::max<std::size_t>(rank, 1) - 1];
}

// Takes output until `done` holds or `limit` passes.
bool watch_until(ClientOnScreen& client, const std::function<bool()>& done,
                 std::chrono::seconds limit) {
  ClientOnScreen* const clients[] = {&client};
  const auto deadline = bench::Clock::now() + limit;
  // The condition is tested before the deadline, so one that already holds succeeds at once. A
  // client that has ended does not stop the loop; it runs to the limit.
  while (!done()) {
    if (bench::Clock::now() > deadline) return false;
    take_output(clients, 50ms);
  }
  return true;
}

Step measure(const std::string& transport, int rate, std::ofstream& csv) {
  Step step;
  SimulatorProcess simulator(
      {"--symbols", "10000", "--rate", std::to_string(rate), "--marker-ms", "200"});
  if (!simulator.ready()) return {{}, 0, "the simulator did not start"};
  std::vector<std::string> args{TAPEWATCH_E2E_CA_BINARY, "--url", simulator.websocket_url()};
  if (transport == "quic")
    args = {TAPEWATCH_E2E_CA_BINARY, "--protocol", "quic", "--quic-url", simulator.quic_url()};
  // Declared after the simulator, so on every return the client is destroyed, and told to quit,
  // first.
  ClientOnScreen client(transport, args, 100, 30);
  if (!watch_until(
          client, [&] { return client.connected(); }, 20s))
    return {{}, 0, "never connected"};
  // Narrow every view to the marker row, as a user searching for a symbol would.
  client.type("/" + std::string(sim::kMarkerSymbol) + "\r");
  if (!watch_until(
          client, [&] { return client.marker().has_value(); }, 20s))
    return {{}, 0, "no marker on screen"};
  // The condition never holds, so this only drains the terminal for the warm-up; a plain sleep
  // would leave the client's output unread and stall its drawing.
  watch_until(
      client, [] { return false; }, std::chrono::duration_cast<std::chrono::seconds>(kWarmUp));

  auto rows_sent = [&] {
    return transport == "quic" ? simulator.quic_rows() : simulator.websocket_rows();
  };
  simulator.take_reports();
  // Reports and rows are both taken as baselines here, so that the rate below covers the measured
  // window and not the warm-up.
  const std::uint64_t first_report = simulator.reports();
  const std::uint64_t first_rows = rows_sent();
  // The marker already on screen is no sample, because the moment it was drawn is unknown.
  std::optional<std::uint32_t> shown = client.marker();
  std::uint64_t frames = client.frames();
  ClientOnScreen* const clients[] = {&client};
  const auto end = bench::Clock::now() + kMeasured;
  while (bench::Clock::now() < end) {
    take_output(clients, 20ms);
    // The screen changes only with whole frames, so without a new one there is nothing to look at.
    if (client.frames() == frames) continue;
    frames = client.frames();
    const auto marker = client.marker();
    if (!marker || marker == shown) continue;
    shown = marker;
    // The stamp is the wall clock in milliseconds, modulo kMarkerStampModulus.
    const std::uint32_t now = sim::marker_stamp(std::chrono::system_clock::now());
    // Adding the modulus first carries the difference over a wrap: a marker 50 below the modulus,
    // seen when the clock's stamp is 30, gives 80 ms.
    const double latency = (now + sim::kMarkerStampModulus - *marker) % sim::kMarkerStampModulus;
    step.latencies_ms.push_back(latency);
    csv << transport << ',' << rate << ',' << *marker << ',' << latency << '\n';
  }
  simulator.take_reports();
  const std::uint64_t reports = simulator.reports() - first_report;  // one a second
  // With no report in the window the rate stays 0, which fails the step for any positive rate
  // asked.
  if (reports > 0)
    step.rows_per_second =
        static_cast<double>(rows_sent() - first_rows) / static_cast<double>(reports);
  if (!client.take_output()) step.failure = "the client ended";
  return step;
}

}  // namespace

void run_latency_phase(const LatencySettings& settings) {
  std::ofstream csv(settings.csv);
  csv << "transport,rows_per_s,marker_stamp_ms,latency_ms\n";
  for (const std::string transport : {"websocket", "quic"}) {
    int best = 0;
    for (const int rate : settings.rates) {
      const Step step = measure(transport, rate, csv);
      const double p50 = percentile(step.latencies_ms, 0.50);
      const double p95 = percentile(step.latencies_ms, 0.95);
      const char* name = transport.c_str();
      std::printf("latency_%s_%dk_p50_ms: %.0f\n", name, rate / 1000, p50);
      std::printf("latency_%s_%dk_p95_ms: %.0f\n", name, rate / 1000, p95);
      std::printf("latency_%s_%dk_max_ms: %.0f\n", name, rate / 1000,
                  percentile(step.latencies_ms, 1.0));
      std::printf("latency_%s_%dk_markers: %zu\n", name, rate / 1000, step.latencies_ms.size());
      std::printf("latency_%s_%dk_rows_per_s_sent: %.0f\n", name, rate / 1000,
                  step.rows_per_second);
      std::fflush(stdout);
      // A step counts when the client kept up with the rate asked (the simulator
      // waits for a client that reads slowly) and showed the markers in time.
      const bool kept_up = step.rows_per_second >= 0.9 * rate;
      if (!step.failure.empty())
        std::fprintf(stderr, "latency %s %d: %s\n", name, rate, step.failure.c_str());
      // At 20000 rows asked, a step needs at least 18000 a second sent, 10 samples and a p95 of
      // 200 ms or less.
      if (!step.failure.empty() || step.latencies_ms.size() < 10 || p95 > kLimitMs || !kept_up)
        break;
      // Holds the last rate passed before the first failure, so it is the highest only when the
      // rates are listed in ascending order; it stays 0 if the first one fails.
      best = rate;
    }
    std::printf("latency_%s_highest_rows_per_s_p95_within_200ms: %d\n", transport.c_str(), best);
    std::fflush(stdout);
  }
}

}  // namespace tapewatch::soak
