#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "harness/child_process.hpp"

namespace tapewatch::soak {

// The scanner-sim executable serving wss and QUIC with the test CA's certificate,
// printing the rows it has sent every second.
class SimulatorProcess {
 public:
  // `options` are added to the TLS, QUIC and report options.
  explicit SimulatorProcess(const std::vector<std::string>& options);
  ~SimulatorProcess();
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;

  // Whether it announced both endpoints within 20 seconds.
  bool ready() const { return !websocket_url_.empty() && !quic_url_.empty(); }
  const std::string& websocket_url() const { return websocket_url_; }
  const std::string& quic_url() const { return quic_url_; }
  pid_t pid() const { return child_.pid; }

  // Reads its reports without waiting; the latest totals of snapshot and update
  // rows sent over each transport.
  void take_reports();
  std::uint64_t websocket_rows() const { return websocket_rows_; }
  std::uint64_t quic_rows() const { return quic_rows_; }
  // Reports read so far: they come once a second, so their count is a clock.
  std::uint64_t reports() const { return reports_; }

 private:
  std::optional<std::string> next_line();

  bench::PipedChild child_;
  std::string output_;
  std::string websocket_url_;
  std::string quic_url_;
  std::uint64_t websocket_rows_ = 0;
  std::uint64_t quic_rows_ = 0;
  std::uint64_t reports_ = 0;
};

}  // namespace tapewatch::soak
