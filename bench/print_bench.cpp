// A printed view of a 100,000-symbol market, from the program's start to its
// exit, against a bare receiver on the same transport from connecting until the
// snapshot has fully arrived: what printing adds to the wait for the data (the
// process, decoding, applying, the view and the writing). Both transports, both
// with TLS, measured alternately in the same run. A QUIC message holds at most
// 2,000,000 bytes, so over QUIC the market is the largest whose snapshot fits.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness/child_process.hpp"
#include "harness/market.hpp"
#include "scanner-sim/simulator.hpp"
#include "transport/feed_sink.hpp"
#include "transport/quic_client.hpp"
#include "transport/ws_client.hpp"

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kWsSymbols = 100'000;
constexpr std::size_t kQuicSymbols = 7'000;

// Takes the first message, the snapshot, and stops the receiver's context there.
class FirstMessage final : public tapewatch::FeedSink {
 public:
  explicit FirstMessage(asio::io_context& io) : io_(io) {}
  void attempt_started() override {}
  void connected(bool) override {}
  void message(std::string_view text) override {
    // Over QUIC an update's stream may end before the snapshot's.
    if (text.substr(0, 32).find("\"snapshot\"") == std::string_view::npos) return;
    bytes_ = text.size();
    io_.stop();
  }
  void message_without_text() override {}
  void close_reason(std::string_view) override {}
  void attempt_ended(tapewatch::AttemptEnd, Clock::time_point) override {}
  std::size_t bytes() const { return bytes_; }

 private:
  asio::io_context& io_;
  std::size_t bytes_ = 0;
};

// Seconds from connecting until the snapshot has arrived whole.
template <typename Attempt>
double snapshot_arrival(Attempt&& attempt, std::size_t& bytes) {
  asio::io_context io{1};
  FirstMessage sink(io);
  asio::co_spawn(io, attempt(sink), asio::detached);
  const auto begin = Clock::now();
  io.run();
  bytes = sink.bytes();
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

// Seconds from starting the program until it exits, its output going nowhere.
double print_run(std::vector<std::string> args, bool& ok) {
  const auto begin = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    std::vector<char*> argv = tapewatch::bench::argv_of(args);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return seconds;
}

}  // namespace

int main() {
  std::string roots;
  {
    std::ifstream file(E2E_PKI_DIR "/roots.pem");
    roots.assign(std::istreambuf_iterator<char>(file), {});
  }
  const auto market = [](std::size_t symbols) {
    tapewatch::sim::SimOptions options;
    options.symbols = symbols;
    options.tls = tapewatch::sim::TlsFiles{E2E_PKI_DIR "/server.pem", E2E_PKI_DIR "/server.key"};
    options.quic.port = 0;
    return options;
  };
  tapewatch::sim::Simulator ws_simulator(market(kWsSymbols));
  tapewatch::sim::Simulator quic_simulator(market(kQuicSymbols));
  const std::string ws_url = ws_simulator.url();
  const std::string quic_url = quic_simulator.quic_url();

  const std::vector<std::string> print_args{
      TAPEWATCH_E2E_CA_BINARY, "--print", "all", "--max-rows", "1000000", "--format"};
  struct Transport {
    std::string name;
    std::vector<std::string> connection;
    std::vector<double> arrivals;
    std::vector<double> prints;
  };
  std::vector<Transport> transports{
      {"100k_vs_snapshot_arrival_wss", {"--url", ws_url}, {}, {}},
      {"7k_vs_snapshot_arrival_quic", {"--protocol", "quic", "--quic-url", quic_url}, {}, {}}};
  bool ok = true;
  std::vector<std::size_t> snapshot_bytes(transports.size());
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < transports.size(); ++i) {
      Transport& t = transports[i];
      const bool quic = t.name.ends_with("quic");
      t.arrivals.push_back(snapshot_arrival(
          [&](tapewatch::FeedSink& sink) -> asio::awaitable<void> {
            if (quic) {
              co_await tapewatch::quic_connect_and_consume(quic_url, "", sink, roots);
            } else {
              co_await tapewatch::ws_connect_and_consume(ws_url, sink, roots);
            }
          },
          snapshot_bytes[i]));
      std::vector<std::string> args = print_args;
      args.push_back("csv");
      args.insert(args.end(), t.connection.begin(), t.connection.end());
      t.prints.push_back(print_run(args, ok));
    }
  }
  for (std::size_t i = 0; i < transports.size(); ++i) {
    const Transport& t = transports[i];
    const double print = tapewatch::bench::median(t.prints);
    const double arrival = tapewatch::bench::median(t.arrivals);
    std::printf("print_%s: %.3f\n", t.name.c_str(), print / arrival);
    std::printf("print_%s_seconds: %.3f / %.3f (%zu bytes)\n", t.name.c_str(), print, arrival,
                snapshot_bytes[i]);
  }
  // The figure of record: the 100,000-symbol market.
  std::printf("print_100k_vs_snapshot_arrival: %.3f\n",
              tapewatch::bench::median(transports[0].prints) /
                  tapewatch::bench::median(transports[0].arrivals));
  const bool arrived = snapshot_bytes[0] > 0 && snapshot_bytes[1] > 0;
  return ok && arrived ? 0 : 1;
}
