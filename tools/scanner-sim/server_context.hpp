#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include <boost/asio/ssl/context.hpp>

#include "scanner-sim/market/feed_script.hpp"
#include "scanner-sim/market/shared_market.hpp"
#include "scanner-sim/options.hpp"

namespace tapewatch::sim {

// A live connection, as the server sees it when it has to stop.
class SessionBase {
 public:
  virtual ~SessionBase() = default;
  // Ends the connection at once: every pending operation completes with an error.
  virtual void abort() = 0;
};

// What tests may ask about past handshakes, from any thread.
struct HandshakeLog {
  std::atomic<std::uint64_t> connections{0};  // TCP connections accepted
  std::atomic<std::uint64_t> accepted{0};
  std::atomic<std::uint64_t> refused{0};
  std::atomic<std::uint64_t> rows_sent{0};  // snapshot and update rows written to sessions
  mutable std::mutex mutex;
  std::vector<std::string> targets;  // guarded by mutex

  void record_target(std::string target) {
    const std::lock_guard lock(mutex);
    targets.push_back(std::move(target));
  }
};

// What tests may ask about the QUIC endpoint's past connections, from any thread.
struct QuicLog {
  std::atomic<std::uint64_t> connections{0};  // client Initials that started a connection
  std::atomic<std::uint64_t> ended{0};        // connections let go of: closed, timed out, dropped
  std::atomic<std::uint64_t> handshakes{0};   // TLS handshakes completed
  std::atomic<std::uint64_t> accepted{0};     // auth lines answered with "ok"
  std::atomic<std::uint64_t> refused{0};
  std::atomic<std::uint64_t> rows_sent{0};  // snapshot and update rows handed to connections
  mutable std::mutex mutex;
  std::vector<std::string> auth_lines;              // guarded by mutex
  std::vector<std::uint16_t> client_hello_sigalgs;  // guarded by mutex; the latest ClientHello's

  void record_auth_line(std::string line) {
    const std::lock_guard lock(mutex);
    auth_lines.push_back(std::move(line));
  }
  void record_client_hello_sigalgs(std::vector<std::uint16_t> schemes) {
    const std::lock_guard lock(mutex);
    client_hello_sigalgs = std::move(schemes);
  }
};

// Shared by the acceptor and every session. Apart from the log, it is touched
// only on the server's one thread.
struct ServerContext {
  // Without a `replayed` feed, which must outlive the context, connections are
  // fed from the synthetic market.
  ServerContext(SimOptions opts, boost::asio::ssl::context* tls_context,
                FeedSource* replayed = nullptr)
      : options(std::move(opts)),
        market(options, SharedMarket::Clock::now()),
        synthetic(options, market),
        feed(replayed != nullptr ? *replayed : synthetic),
        tls(tls_context) {}

  const SimOptions options;
  SharedMarket market;
  SyntheticFeed synthetic;
  FeedSource& feed;                      // every connection of both transports is fed from it
  boost::asio::ssl::context* const tls;  // null when serving plain ws
  HandshakeLog log;
  QuicLog quic_log;
  std::unordered_set<SessionBase*> sessions;
  bool stopping = false;
};

}  // namespace tapewatch::sim
