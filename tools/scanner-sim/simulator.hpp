#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scanner-sim/options.hpp"

namespace tapewatch::sim {

// The scanner service on 127.0.0.1, served from a thread of its own. Tests make
// one in-process; the scanner-sim executable wraps one. The constructor binds the
// port and loads the TLS files, throwing on failure; the feed runs until stop()
// or destruction, which close the acceptor and every connection and wait for them.
class Simulator {
 public:
  explicit Simulator(SimOptions options);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  std::uint16_t port() const;
  // "ws://127.0.0.1:PORT/api/ws/scanner", or wss:// when serving TLS.
  std::string url() const;
  // Idempotent; never call it from a session's own thread.
  void stop();

  // Handshakes so far: upgraded to WebSocket, and answered with an HTTP error.
  std::uint64_t sessions_accepted() const;
  std::uint64_t handshakes_refused() const;
  // The request target of every handshake request, in arrival order.
  std::vector<std::string> request_targets() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tapewatch::sim
