// tapewatch-sim (scanner-sim in the build tree): the local scanner service, until
// SIGINT or SIGTERM.
#include <pthread.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <exception>
#include <iostream>

#include "scanner-sim/cli.hpp"
#include "scanner-sim/simulator.hpp"

namespace {

// Waits for one of `signals`; with a report interval, prints the rows sent so far
// each time it passes without one.
void serve_until_signal(const tapewatch::sim::Simulator& simulator, const sigset_t& signals,
                        std::chrono::milliseconds report_interval) {
  if (report_interval.count() <= 0) {
    int signal_number = 0;
    sigwait(&signals, &signal_number);
    return;
  }
  const timespec wait{static_cast<std::time_t>(report_interval.count() / 1000),
                      static_cast<long>(report_interval.count() % 1000) * 1'000'000L};
  while (sigtimedwait(&signals, nullptr, &wait) < 0) {
    std::cout << "rows sent: websocket " << simulator.rows_sent() << " quic "
              << simulator.quic_rows_sent() << std::endl;
  }
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = tapewatch::sim::parse_command_line(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;

  // Blocked before the server's thread starts, so that only the wait below takes them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  try {
    auto& options = std::get<tapewatch::sim::SimOptions>(parsed);
    const auto report_interval = options.report_interval;
    tapewatch::sim::Simulator simulator(std::move(options));
    std::cout << "listening on 127.0.0.1:" << simulator.port() << std::endl;
    if (simulator.quic_port() != 0)
      std::cout << "listening on " << simulator.quic_url() << std::endl;
    serve_until_signal(simulator, stop_signals, report_interval);
    simulator.stop();
  } catch (const std::exception& error) {
    std::cerr << tapewatch::sim::kProgramName << ": " << error.what() << '\n';
    return 1;
  }
  return 0;
}
