/*
 * Measures what a websocket client and a QUIC client cost in memory and CPU while both run against
 * one simulator process. The loop in run_memory_cpu_phase handles the clients' output on each
 * pass; when a sample is due it refreshes the simulator's row totals, then samples each running
 * client into its Track and a CSV row. After the loop, print_figures turns each Track into
 * figures, with rates taken from the first sample at 60 seconds or later so that start-up does not
 * count.
 */
#include "soak/memory_cpu_phase.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "soak/client_screen.hpp"
#include "soak/proc_stats.hpp"
#include "soak/simulator_process.hpp"

namespace tapewatch::soak {

namespace {

using namespace std::chrono_literals;

struct Sample {
  double seconds = 0;
  long rss_kib = 0;
  double cpu_seconds = 0;
  std::uint64_t rows = 0;  // sent to this client's transport so far
};

// What one client did over the run.
struct Track {
  Track(ClientOnScreen* on_screen, std::function<std::uint64_t()> rows)
      : client(on_screen), rows_sent(std::move(rows)) {}

  ClientOnScreen* client;
  std::function<std::uint64_t()> rows_sent;
  // Stays empty when no sample is taken at 60 seconds or later; print_figures then falls back to
  // zeros.
  std::optional<Sample> minute_one;
  Sample latest;
  long peak_rss_kib = 0;
  bool was_connected = false;
  int connections = 0;  // times the screen went from Disconnected to Connected
  // Empty means still running: the loop and all_ended both use this text as the flag.
  std::string ended;    // how the client ended, if it did before the run
  int samples = 0;
  int connected_samples = 0;
};

void print_figures(const Track& track) {
  const std::string& name = track.client->name();
  // With a baseline of zeros the rates cover the whole run and the memory ratio prints as 0.
  // Otherwise 6 CPU seconds at 60 s and 180 at 1800 s give 174 / 1740 = 0.1 of a core.
  const Sample from = track.minute_one.value_or(Sample{});
  const Sample& to = track.latest;
  const double wall = to.seconds - from.seconds;
  const double cpu_fraction = wall > 0 ? (to.cpu_seconds - from.cpu_seconds) / wall : 0;
  const double rows_per_second = wall > 0 ? static_cast<double>(to.rows - from.rows) / wall : 0;
  std::printf("soak_%s_rss_minute1_kib: %ld\n", name.c_str(), from.rss_kib);
  std::printf("soak_%s_rss_end_kib: %ld\n", name.c_str(), to.rss_kib);
  std::printf(
      "soak_%s_rss_end_over_minute1: %.4f\n", name.c_str(),
      from.rss_kib > 0 ? static_cast<double>(to.rss_kib) / static_cast<double>(from.rss_kib) : 0);
  std::printf("soak_%s_rss_peak_kib: %ld\n", name.c_str(), track.peak_rss_kib);
  std::printf("soak_%s_cpu_fraction_of_a_core: %.4f\n", name.c_str(), cpu_fraction);
  std::printf("soak_%s_rows_per_s_applied: %.0f\n", name.c_str(), rows_per_second);
  // A fraction of 0.1 at 5000 rows a second prints 0.1 / 5 = 0.02.
  std::printf("soak_%s_cpu_per_1k_rows_per_s: %.4f\n", name.c_str(),
              rows_per_second > 0 ? cpu_fraction / (rows_per_second / 1000.0) : 0);
  // The first connection is not a reconnect, and a client that never connected gives 0 instead of
  // -1.
  std::printf("soak_%s_reconnects: %d\n", name.c_str(), std::max(0, track.connections - 1));
  if (!track.ended.empty())
    std::printf("soak_%s_ended_early: %s\n", name.c_str(), track.ended.c_str());
  std::printf("soak_%s_connected_fraction: %.3f\n", name.c_str(),
              track.samples > 0 ? static_cast<double>(track.connected_samples) / track.samples : 0);
}

bool all_ended(std::span<const Track> tracks) {
  return std::none_of(tracks.begin(), tracks.end(), [](const Track& t) { return t.ended.empty(); });
}

// One second's sample of a client that still runs, into its track and the CSV.
// A client that ends is a finding: say how and when, and go on with the other.
void sample(Track& track, double seconds, std::ofstream& csv) {
  // Both values are read before the track changes, so a client that has gone keeps its last good
  // sample as the end of its figures.
  const auto rss = resident_kib(track.client->pid());
  const auto cpu = bench::cpu_seconds(track.client->pid());
  if (!rss || !cpu) {
    track.ended = track.client->how_it_ended();
    std::fprintf(stderr, "soak: the %s client ended after %.0f s: %s; its last screen:\n%s",
                 track.client->name().c_str(), seconds, track.ended.c_str(),
                 track.client->screen_text().c_str());
    // An empty text would leave the client marked as running, and it would be sampled again.
    if (track.ended.empty()) track.ended = "unreadable /proc";
    return;
  }
  const bool connected = track.client->connected();
  track.latest = Sample{seconds, *rss, *cpu, track.rows_sent()};
  if (!track.minute_one && seconds >= 60.0) track.minute_one = track.latest;
  track.peak_rss_kib = std::max(track.peak_rss_kib, *rss);
  // Counts a change from one sample to the next, so a cut and recovery between two samples goes
  // unseen.
  if (connected && !track.was_connected) ++track.connections;
  track.was_connected = connected;
  ++track.samples;
  if (connected) ++track.connected_samples;
  csv << seconds << ',' << track.client->name() << ',' << *rss << ',' << *cpu << ','
      << (connected ? 1 : 0) << ',' << track.latest.rows << '\n';
}

}  // namespace

bool run_memory_cpu_phase(const SoakSettings& settings) {
  // Declared before the clients and the tracks, so it outlives them and the row lambdas that refer
  // to it.
  SimulatorProcess simulator({"--symbols", settings.symbols, "--rate", settings.rows_per_second,
                              "--disconnect-every-ms", settings.disconnect_every_ms});
  if (!simulator.ready()) {
    std::fprintf(stderr, "soak: the simulator did not start\n");
    return false;
  }
  ClientOnScreen websocket("websocket",
                           {TAPEWATCH_E2E_CA_BINARY, "--url", simulator.websocket_url()}, 100, 30);
  ClientOnScreen quic(
      "quic", {TAPEWATCH_E2E_CA_BINARY, "--protocol", "quic", "--quic-url", simulator.quic_url()},
      100, 30);
  if (!websocket.started() || !quic.started()) {
    std::fprintf(stderr, "soak: cannot start tapewatch in a pseudo-terminal\n");
    return false;
  }
  ClientOnScreen* const clients[] = {&websocket, &quic};
  Track tracks[] = {{&websocket, [&] { return simulator.websocket_rows(); }},
                    {&quic, [&] { return simulator.quic_rows(); }}};

  std::ofstream csv(settings.csv);
  csv << "seconds,client,rss_kib,cpu_seconds,connected,rows_sent\n";
  const auto start = bench::Clock::now();
  const auto end = start + std::chrono::duration_cast<bench::Clock::duration>(
                               std::chrono::duration<double>(settings.minutes * 60.0));
  auto next_sample = start + 1s;
  while (bench::Clock::now() < end) {
    take_output(clients, 100ms);
    if (all_ended(tracks)) break;
    if (bench::Clock::now() < next_sample) continue;
    // Steps from the planned time, not from now, so a late pass does not shift the later samples;
    // after a stall the overdue ones follow on successive passes.
    next_sample += 1s;
    // Comes before the sampling because the row totals change only here, and both clients should
    // be set against the same reading.
    simulator.take_reports();
    const double seconds = std::chrono::duration<double>(bench::Clock::now() - start).count();
    for (Track& track : tracks) {
      if (track.ended.empty()) sample(track, seconds, csv);
    }
    // Keeps the rows written so far on file if the run is cut short.
    csv.flush();
  }
  // A client that ended early still gets its figures, and the result is still true.
  for (const Track& track : tracks) print_figures(track);
  std::fflush(stdout);
  return true;
}

}  // namespace tapewatch::soak
