// What recording costs: ingest with a .zst recorder in the sink chain against
// ingest without, on the same simulator flood, measured in turn in one run; and
// the bytes a recording takes per message of the simulator's default market.
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/app_feed_sink.hpp"
#include "harness/flood.hpp"
#include "harness/market.hpp"
#include "record/frame_encoder.hpp"
#include "record/recorder.hpp"
#include "record/recording_sink.hpp"
#include "scanner-sim/simulator.hpp"
#include "state/app.hpp"
#include "transport/feed_task.hpp"
#include "transport/ws_client.hpp"

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using tapewatch::FeedSink;
using tapewatch::record::Recorder;
using tapewatch::record::RecordingSink;

// Sets the size of the simulator's flood and is also the dividend of both rates in main, so the
// two must stay the same number.
constexpr std::uint64_t kUpdates = 100'000;
// The recorders and the LineWriter in bytes_per_message share these values: the start line
// measured there must match the recorded one for its length to be subtracted correctly.
const tapewatch::record::RunStart kRun{"bench", "WebSocket", "ws://127.0.0.1/api/ws/scanner"};

double seconds_for(const std::string& url, FeedSink& sink) {
  asio::io_context io;
  // co_spawn only queues the coroutine on io. It runs inside io.run(), so connecting is part of
  // the measured time, and run() returns once the feed coroutine has ended and no work is left.
  asio::co_spawn(io, tapewatch::ws_connect_and_consume(url, sink, ""), asio::detached);
  const auto begin = Clock::now();
  io.run();
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

// Passes on everything but the first message, the snapshot: what follows is the
// feed's steady state.
class AfterSnapshot final : public tapewatch::ForwardingSink {
 public:
  using ForwardingSink::ForwardingSink;
  void message(std::string_view text) override {
    // The post-increment tests the old count: the first message sees 0 and is dropped, yet is
    // still counted.
    if (seen_++ > 0) ForwardingSink::message(text);
  }
  // Takes the dropped snapshot off the count. The zero case is separate because 0 - 1 would wrap
  // around in an unsigned type.
  std::uint64_t updates() const { return seen_ == 0 ? 0 : seen_ - 1; }

 private:
  std::uint64_t seen_ = 0;
};

// A recorder whose disk only counts bytes.
std::shared_ptr<Recorder> counting_recorder(bool zstd, std::shared_ptr<std::size_t> bytes) {
  // The lambda holds its own share of the counter, so the counter lives as long as the recorder
  // does, while the caller reads the total through its own pointer.
  return std::make_shared<Recorder>(
      "count", zstd ? tapewatch::record::zstd_encoder() : tapewatch::record::plain_encoder(),
      [bytes](std::string_view out) {
        *bytes += out.size();
        // A default error_code means success, so this disk never reports a failed write.
        return std::error_code{};
      });
}

// Bytes per update message of the default market at its default pace, over
// `seconds`, the start line left out.
void bytes_per_message(int seconds) {
  tapewatch::sim::Simulator simulator(tapewatch::sim::SimOptions{});
  auto plain_bytes = std::make_shared<std::size_t>(0);
  auto zstd_bytes = std::make_shared<std::size_t>(0);
  const auto plain = counting_recorder(false, plain_bytes);
  const auto zstd = counting_recorder(true, zstd_bytes);
  auto app_sink = std::make_shared<tapewatch::AppFeedSink>(tapewatch::make_shared_app(50));
  // A message passes AfterSnapshot, then the plain recorder's sink, then the zstd one's, then the
  // app. Both recordings therefore cover the same messages, and the two sizes can share one
  // divisor.
  auto chain = std::make_shared<AfterSnapshot>(std::make_shared<RecordingSink>(
      std::make_shared<RecordingSink>(app_sink, zstd, kRun), plain, kRun));
  std::string start;
  // Written only to learn its length, which is later taken off the plain count.
  tapewatch::record::LineWriter().start(start, std::chrono::system_clock::now(), kRun);
  const std::string url = simulator.url();  // the attempt keeps a reference
  // Declared after the simulator, url and chain, so it is destroyed before them, along with a
  // coroutine that may still be suspended and refers to url and the chain.
  asio::io_context io;
  asio::co_spawn(io, tapewatch::ws_connect_and_consume(url, *chain, ""), asio::detached);
  // The time limit ends the run here, not the end of the feed.
  io.run_for(std::chrono::seconds(seconds));
  // Both recorders are closed before their counters are read, because a compressor can hold output
  // back until its stream ends.
  plain->close();
  zstd->close();
  const double updates = static_cast<double>(chain->updates());
  std::printf("recording_bytes_per_message: %.0f\n",
              static_cast<double>(*plain_bytes - start.size()) / updates);
  std::printf("recording_bytes_per_message_zst: %.0f\n",
              static_cast<double>(*zstd_bytes) / updates);
}

}  // namespace

int main() {
  const tapewatch::sim::SimOptions options = tapewatch::bench::flood_options(kUpdates);
  tapewatch::sim::Simulator simulator(options);
  const std::string url = simulator.url();
  // The process id keeps two benches running at once from sharing a file.
  const std::string path = "/tmp/tapewatch_record_bench_" + std::to_string(getpid()) + ".zst";

  std::vector<double> plain_times;
  std::vector<double> recorded_times;
  bool whole = true;
  // Each round times both variants back to back, so a slow spell of the machine tends to hit both.
  // Every run gets a fresh app, and the median then drops outlying rounds.
  for (int round = 0; round < 5; ++round) {
    tapewatch::AppFeedSink plain(tapewatch::make_shared_app(50));
    plain_times.push_back(seconds_for(url, plain));

    auto opened = tapewatch::record::open_recorder(path);
    if (!std::holds_alternative<std::shared_ptr<Recorder>>(opened)) return 1;
    const auto recorder = std::get<std::shared_ptr<Recorder>>(opened);
    RecordingSink recorded(std::make_shared<tapewatch::AppFeedSink>(tapewatch::make_shared_app(50)),
                           recorder, kRun);
    recorded_times.push_back(seconds_for(url, recorded));
    // Read before close(), while the state still tells whether recording lasted through the flood.
    // A recorder that had stopped early would make ingest look cheap, so one such round makes the
    // exit code 1, though the figures are still printed.
    whole = whole && recorder->state() == tapewatch::record::RecordState::recording;
    recorder->close();
    ::unlink(path.c_str());
  }
  const double plain_rate = static_cast<double>(kUpdates) / tapewatch::bench::median(plain_times);
  // With median times of 0.5 s plain and 0.625 s recorded, the rates are 200,000 and 160,000
  // updates a second, and the ratio printed is 0.800.
  const double recorded_rate =
      static_cast<double>(kUpdates) / tapewatch::bench::median(recorded_times);
  std::printf("record_ingest_vs_plain: %.3f\n", recorded_rate / plain_rate);
  std::printf("record_ingest_updates_per_s: %.0f\n", recorded_rate);
  bytes_per_message(5);
  return whole ? 0 : 1;
}
