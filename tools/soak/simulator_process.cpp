/*
 * Starts the simulator as a child process and follows it through its piped output. The constructor
 * reads until both endpoints are announced, and take_reports later picks up the row totals, which
 * stay unchanged between its calls. Both append to output_ and take whole lines from it through
 * next_line.
 */
#include "soak/simulator_process.hpp"

#include <cstdio>

namespace tapewatch::soak {

SimulatorProcess::SimulatorProcess(const std::vector<std::string>& options) {
  // clang-format off
  std::vector<std::string> args{SCANNER_SIM_BINARY, "--port", "0", "--quic-port", "0",
                                "--tls-cert", E2E_PKI_DIR "/server.pem", "--tls-key", E2E_PKI_DIR "/server.key",
                                "--report-ms", "1000"};
  // clang-format on
  args.insert(args.end(), options.begin(), options.end());
  child_ = bench::start_piped(std::move(args));
  if (child_.pid <= 0) return;
  const auto deadline = bench::Clock::now() + std::chrono::seconds(20);
  while (!ready() && bench::Clock::now() < deadline) {
    if (!bench::read_some(child_.out, output_, std::chrono::milliseconds(100))) return;
    while (auto line = next_line()) {
      unsigned port = 0;
      // The simulator was started with port 0, so the real port is known only from this line.
      if (std::sscanf(line->c_str(), "listening on 127.0.0.1:%u", &port) == 1) {
        websocket_url_ = "wss://127.0.0.1:" + std::to_string(port) + "/api/ws/scanner";
      } else if (line->starts_with("listening on quic://")) {
        quic_url_ = line->substr(line->find("quic://"));
      }
    }
  }
}

SimulatorProcess::~SimulatorProcess() {
  // Without a child, a pid of 0 or -1 would make kill signal a whole group of processes.
  if (child_.pid <= 0) return;
  kill(child_.pid, SIGTERM);
  bench::reap(child_.pid, std::chrono::seconds(5));
  close(child_.out);
}

void SimulatorProcess::take_reports() {
  if (child_.pid <= 0) return;
  while (true) {
    const std::size_t before = output_.size();
    // A read that adds nothing means the pipe is drained for now.
    if (!bench::read_some(child_.out, output_, std::chrono::milliseconds(0)) ||
        output_.size() == before)
      break;
  }
  while (auto line = next_line()) {
    unsigned long long websocket = 0;
    unsigned long long quic = 0;
    if (std::sscanf(line->c_str(), "rows sent: websocket %llu quic %llu", &websocket, &quic) == 2) {
      // The totals are replaced, not added, so after several waiting reports the last one counts.
      websocket_rows_ = websocket;
      quic_rows_ = quic;
      ++reports_;
    }
  }
}

std::optional<std::string> SimulatorProcess::next_line() {
  const std::size_t end = output_.find('\n');
  // An unfinished line stays in output_ until a later read completes it.
  if (end == std::string::npos) return std::nullopt;
  std::string line = output_.substr(0, end);
  output_.erase(0, end + 1);
  return line;
}

}  // namespace tapewatch::soak
