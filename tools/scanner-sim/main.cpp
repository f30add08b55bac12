// scanner-sim: the local scanner service, until SIGINT or SIGTERM.
#include <pthread.h>

#include <csignal>
#include <exception>
#include <iostream>

#include "scanner-sim/cli.hpp"
#include "scanner-sim/simulator.hpp"

int main(int argc, char** argv) {
  auto parsed = tapewatch::sim::parse_command_line(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;

  // Blocked before the server's thread starts, so that only sigwait below takes them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  try {
    tapewatch::sim::Simulator simulator(std::move(std::get<tapewatch::sim::SimOptions>(parsed)));
    std::cout << "listening on 127.0.0.1:" << simulator.port() << std::endl;
    if (simulator.quic_port() != 0) std::cout << "listening on " << simulator.quic_url() << std::endl;
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    simulator.stop();
  } catch (const std::exception& error) {
    std::cerr << "scanner-sim: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
