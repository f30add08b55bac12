#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scanner-sim/options.hpp"

namespace tapewatch::sim {

// The scanner service on 127.0.0.1, over WebSocket and, when its options ask
// for it, over QUIC too, served from a thread of its own. Tests make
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

  // TCP connections accepted so far, whatever became of them.
  std::uint64_t connections_accepted() const;
  // Handshakes so far: upgraded to WebSocket, and answered with an HTTP error.
  std::uint64_t sessions_accepted() const;
  std::uint64_t handshakes_refused() const;
  // The request target of every handshake request, in arrival order.
  std::vector<std::string> request_targets() const;
  // Snapshot and update rows written to WebSocket sessions so far.
  std::uint64_t rows_sent() const;

  // The QUIC endpoint: its UDP port (0 when QUIC is off) and URL,
  // "quic://127.0.0.1:PORT" or "quic://[::1]:PORT".
  std::uint16_t quic_port() const;
  std::string quic_url() const;
  // Every auth line received, without its line feed, in arrival order.
  std::vector<std::string> quic_auth_lines() const;
  // Auth lines answered with "ok", and refused.
  std::uint64_t quic_sessions_accepted() const;
  std::uint64_t quic_auth_refused() const;
  // Connections that a client's first packet started, and TLS handshakes completed.
  std::uint64_t quic_connections() const;
  std::uint64_t quic_handshakes() const;
  // Connections the endpoint has let go of: closed by either side, timed out or dropped.
  std::uint64_t quic_connections_ended() const;
  // Snapshot and update rows handed to QUIC connections so far.
  std::uint64_t quic_rows_sent() const;
  // The code points of the signature_algorithms extension of the latest
  // ClientHello, in the client's order.
  std::vector<std::uint16_t> quic_client_hello_signature_schemes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tapewatch::sim
