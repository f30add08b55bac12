// Messages a replay at speed 0 applies a second, with the screen's frames drawn
// as the main loop draws them, against the WebSocket ingest of the same flood
// from the simulator over loopback, in the same run.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_feed_sink.hpp"
#include "app/main_loop.hpp"
#include "harness/market.hpp"
#include "replay/player.hpp"
#include "scanner-sim/simulator.hpp"
#include "state/app.hpp"
#include "transport/ws_client.hpp"
#include "wire/json_string.hpp"

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kUpdates = 100'000;
constexpr std::chrono::milliseconds kFrameWait{100};  // the main loop's

// Writes every message it passes on as a recording line, all at one time.
class RecordingSink final : public tapewatch::ForwardingSink {
 public:
  RecordingSink(std::shared_ptr<tapewatch::FeedSink> next, std::ofstream& out)
      : ForwardingSink(std::move(next)), out_(out) {}
  void message(std::string_view text) override {
    std::string line = R"({"t":"2026-12-17T14:00:00.000000Z","msg":)";
    tapewatch::append_json_string(line, text);
    out_ << line << "}\n";
    ForwardingSink::message(text);
  }

 private:
  std::ofstream& out_;
};

double ws_ingest_seconds(const std::string& url, std::shared_ptr<tapewatch::FeedSink> sink) {
  asio::io_context io;
  asio::co_spawn(io, tapewatch::ws_connect_and_consume(url, *sink, ""), asio::detached);
  const auto begin = Clock::now();
  io.run();
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

// The replay on its own thread at speed 0; this thread draws a frame every
// 100 ms, as the main loop does, and looks every millisecond whether it ended.
// The first pass over the file (the index) is timed apart.
double replay_seconds(const std::string& path, std::uint64_t& messages, double& index_seconds) {
  std::string error;
  const auto index_begin = Clock::now();
  auto index = tapewatch::replay::index_recording(path, error);
  index_seconds = std::chrono::duration<double>(Clock::now() - index_begin).count();
  const tapewatch::AppHandle app = tapewatch::make_shared_app(50);
  app->app.replay.emplace().speed = 0;
  auto clock = std::make_shared<tapewatch::replay::EventClock>();
  tapewatch::FrameDrawer frames(true);
  const auto begin = Clock::now();
  {
    tapewatch::replay::Player player(
        tapewatch::replay::RecordingReader::open(path, error), std::move(*index), app,
        std::make_shared<tapewatch::AppFeedSink>(app, [clock] { return clock->read(); }), clock);
    player.start();
    auto next_frame = Clock::now();
    for (;;) {
      if (Clock::now() >= next_frame) {
        (void)frames.frame(*app, {120, 40});
        next_frame += kFrameWait;
      }
      {
        const std::lock_guard lock(app->mutex);
        if (app->app.replay->ended) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    messages = app->app.feed.messages.load();
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    return seconds;
  }
}

}  // namespace

int main() {
  tapewatch::sim::SimOptions options;
  options.symbols = 1000;
  options.rows_per_second = 0;  // flood
  options.flood_count = kUpdates;
  tapewatch::sim::Simulator simulator(options);
  const std::string url = simulator.url();
  const std::string path =
      (std::filesystem::temp_directory_path() / "tapewatch_replay_bench.jsonl").string();

  std::vector<double> ws_rates;
  std::vector<double> replay_rates;
  std::vector<double> index_rates;
  for (int round = 0; round < 3; ++round) {
    const tapewatch::AppHandle app = tapewatch::make_shared_app(50);
    std::shared_ptr<tapewatch::FeedSink> sink = std::make_shared<tapewatch::AppFeedSink>(app);
    std::ofstream out;
    if (round == 0) {
      // The first round records what it receives, for the replays.
      out.open(path, std::ios::trunc);
      out << R"({"t":"2026-12-17T14:00:00.000000Z","start":{"version":"bench","transport":"WebSocket","url":")"
          << url << "\"}}\n";
      sink = std::make_shared<RecordingSink>(sink, out);
    }
    const double seconds = ws_ingest_seconds(url, sink);
    if (round > 0) ws_rates.push_back(static_cast<double>(app->app.feed.messages.load()) / seconds);
    out.close();
    if (round == 0) continue;
    std::uint64_t messages = 0;
    double index_seconds = 0;
    const double replay = replay_seconds(path, messages, index_seconds);
    replay_rates.push_back(static_cast<double>(messages) / replay);
    index_rates.push_back(static_cast<double>(messages) / index_seconds);
  }
  std::filesystem::remove(path);
  const double ws = tapewatch::bench::median(ws_rates);
  const double replay = tapewatch::bench::median(replay_rates);
  std::printf("replay_messages_per_s_vs_ws_ingest: %.3f\n", replay / ws);
  std::printf("replay_messages_per_s: %.0f\n", replay);
  std::printf("ws_ingest_messages_per_s: %.0f\n", ws);
  std::printf("replay_index_messages_per_s: %.0f\n", tapewatch::bench::median(index_rates));
  return 0;
}
