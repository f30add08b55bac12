// Feed messages applied per second over QUIC against the same over WebSocket
// with TLS: one simulator, one flood of one-row updates, the same market data,
// both transports encrypted, in the same run. The client's own attempt code
// runs on both sides (quic_connect_and_consume, ws_connect_and_consume).
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <vector>

#include "app/app_feed_sink.hpp"
#include "harness/market.hpp"
#include "scanner-sim/simulator.hpp"
#include "state/app.hpp"
#include "support/test_pki.hpp"
#include "transport/quic_client.hpp"
#include "transport/ws_client.hpp"

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kUpdates = 50'000;

// Runs one attempt to its end (the simulator closes after the flood), on a context
// that one thread runs, as the program's feed thread.
template <typename Attempt>
double seconds_for(Attempt&& attempt) {
  asio::io_context io{1};
  asio::co_spawn(io, attempt(), asio::detached);
  const auto begin = Clock::now();
  io.run();
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

// System calls made by the calling thread, where the kernel lets us count them
// (the raw_syscalls:sys_enter tracepoint): the client's attempt runs on this
// thread, the simulator on its own.
class ThreadSyscalls {
 public:
  ThreadSyscalls() {
    std::ifstream id_file("/sys/kernel/tracing/events/raw_syscalls/sys_enter/id");
    std::uint64_t id = 0;
    if (!(id_file >> id)) return;
    perf_event_attr attr{};
    attr.type = PERF_TYPE_TRACEPOINT;
    attr.size = sizeof(attr);
    attr.config = id;
    attr.disabled = 1;
    attr.sample_period = 0;
    fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
  }
  ~ThreadSyscalls() {
    if (fd_ >= 0) close(fd_);
  }
  ThreadSyscalls(const ThreadSyscalls&) = delete;
  ThreadSyscalls& operator=(const ThreadSyscalls&) = delete;

  void resume() {
    if (fd_ >= 0) ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
  }
  void pause() {
    if (fd_ >= 0) ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
  }
  // Counted while resumed; nothing when counting is not allowed here.
  std::optional<std::uint64_t> count() const {
    if (fd_ < 0) return std::nullopt;
    std::uint64_t count = 0;
    if (read(fd_, &count, sizeof(count)) != static_cast<ssize_t>(sizeof(count)))
      return std::nullopt;
    return count;
  }

 private:
  int fd_ = -1;
};

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
  }
  return 0;
}

}  // namespace

int main() {
  tapewatch::test::TestPki pki;
  const tapewatch::test::CertFiles cert = pki.issue("bench");
  const std::string roots = pki.ca_pem();

  tapewatch::sim::SimOptions options;
  options.symbols = 1000;
  options.rows_per_second = 0;  // flood: one-row updates, then a normal close
  options.flood_count = kUpdates;
  options.tls = tapewatch::sim::TlsFiles{cert.chain, cert.key};
  options.quic.port = 0;
  tapewatch::sim::Simulator simulator(options);
  const std::string ws_url = simulator.url();
  const std::string quic_url = simulator.quic_url();

  std::vector<double> quic_times;
  std::vector<double> ws_times;
  long rss_growth_kib = 0;
  bool complete = true;
  ThreadSyscalls quic_syscalls;
  for (int round = 0; round < 3; ++round) {
    // The program's own sink on both sides: every message decoded and applied.
    const tapewatch::AppHandle over_ws = tapewatch::make_shared_app(50);
    tapewatch::AppFeedSink ws_sink(over_ws);
    ws_times.push_back(seconds_for([&]() -> asio::awaitable<void> {
      co_await tapewatch::ws_connect_and_consume(ws_url, ws_sink, roots);
    }));
    const tapewatch::AppHandle over_quic = tapewatch::make_shared_app(50);
    tapewatch::AppFeedSink quic_sink(over_quic);
    const long before = resident_kib();
    quic_syscalls.resume();
    quic_times.push_back(seconds_for([&]() -> asio::awaitable<void> {
      co_await tapewatch::quic_connect_and_consume(quic_url, "", quic_sink, roots);
    }));
    quic_syscalls.pause();
    rss_growth_kib = std::max(rss_growth_kib, resident_kib() - before);
    complete = complete && over_ws->app.symbols.size() == options.symbols &&
               over_quic->app.symbols.size() == options.symbols;
  }
  const double quic_rate = static_cast<double>(kUpdates) / tapewatch::bench::median(quic_times);
  const double ws_rate = static_cast<double>(kUpdates) / tapewatch::bench::median(ws_times);
  std::printf("quic_ingest_vs_ws_ingest: %.3f\n", quic_rate / ws_rate);
  std::printf("quic_ingest_messages_per_s: %.0f\n", quic_rate);
  std::printf("wss_ingest_messages_per_s: %.0f\n", ws_rate);
  if (const std::optional<std::uint64_t> syscalls = quic_syscalls.count()) {
    // Handshake and auth included, spread over every round's messages.
    std::printf("quic_syscalls_per_message: %.3f\n",
                static_cast<double>(*syscalls) / static_cast<double>(3 * kUpdates));
  } else {
    std::fprintf(stderr, "quic_syscalls_per_message: not counted (no perf tracepoint access)\n");
  }
  std::printf("quic_rss_growth_over_%llu_messages_kib: %ld\n",
              static_cast<unsigned long long>(kUpdates), rss_growth_kib);
  return complete ? 0 : 1;
}
