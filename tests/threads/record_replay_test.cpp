// Record and replay, end to end: the program's feed task records a session of
// the in-process simulator whose market moves and whose server ends each
// connection after so many messages (cut, closed or reset); the program's replay
// of that file then holds, at each recorded moment, what the live App held when
// that moment's line was written: played straight through, and after a jump
// back. Over WebSocket with TLS and over QUIC, into plain and compressed files.
// The feed runs on a thread of its own while the test reads the App, so
// ThreadSanitizer runs this too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "app/args.hpp"
#include "app/recording.hpp"
#include "app/start_feed.hpp"
#include "app/start_replay.hpp"
#include "replay/parse_line.hpp"
#include "scanner-sim/simulator.hpp"
#include "state/app.hpp"
#include "state/tabs.hpp"
#include "support/eventually.hpp"
#include "support/feed_texts.hpp"
#include "support/record_reader.hpp"
#include "support/table_rows.hpp"
#include "support/test_pki.hpp"
#include "term/buffer.hpp"
#include "transport/feed_task.hpp"
#include "ui/screen.hpp"

namespace tapewatch {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMaxRows = 50;
constexpr std::uint64_t kMessagesPerConnection = 25;

// What the live App held right after one call of the feed, and the line of the
// recording that call wrote (the run's start line is line 0).
struct Moment {
  std::size_t line;
  App app;
};

// The head of the feed's chain: each call goes through the recorder and the
// App's own sink first, then the whole App is copied. On the feed thread.
class MomentSink final : public ForwardingSink {
 public:
  MomentSink(std::shared_ptr<FeedSink> next, AppHandle app)
      : ForwardingSink(std::move(next)), app_(std::move(app)) {}

  void attempt_started() override {
    ForwardingSink::attempt_started();
    take();
  }
  void connected(bool open) override {
    ForwardingSink::connected(open);
    take();
  }
  void message(std::string_view text) override {
    ForwardingSink::message(text);
    take();
  }
  void message_without_text() override {
    ForwardingSink::message_without_text();
    take();
  }
  void close_reason(std::string_view text) override {
    ForwardingSink::close_reason(text);
    take();
  }
  void attempt_ended(AttemptEnd why, std::chrono::steady_clock::time_point next_at) override {
    ForwardingSink::attempt_ended(std::move(why), next_at);
    take();
  }

  // Read once the feed thread has ended.
  const std::vector<Moment>& moments() const { return moments_; }

 private:
  void take() {
    const std::lock_guard lock(app_->mutex);
    moments_.push_back({moments_.size() + 1, app_->app});
  }

  AppHandle app_;
  std::vector<Moment> moments_;
};

// The tabs looked at: the default, one sorted otherwise, and after hours.
constexpr std::array<std::size_t, 3> kTabs{0, 4, kAfterHoursTab};

// What a user sees of an App on each of those tabs: the rows of its view and the
// screen, without what only a replay or a recording shows of itself (their
// badges), the only cells that may differ.
struct Seen {
  std::array<std::vector<SymbolRow>, kTabs.size()> views;
  std::array<term::Buffer, kTabs.size()> screens;
};

Seen seen_in(App app) {
  app.replay.reset();
  app.recording = RecordBadge::off;
  Seen seen;
  for (std::size_t i = 0; i < kTabs.size(); ++i) {
    app.tab = kTabs[i];
    if (app.tab != kAfterHoursTab) seen.views[i] = test::get_rows(app);
    seen.screens[i] = term::Buffer(132, 40);
    ui::draw_screen(seen.screens[i], app, FeedClock{});
  }
  return seen;
}

std::string first_difference(const term::Buffer& live, const term::Buffer& replayed) {
  for (std::uint16_t y = 0; y < live.height(); ++y) {
    for (std::uint16_t x = 0; x < live.width(); ++x) {
      if (live.at(x, y) == replayed.at(x, y)) continue;
      return "row " + std::to_string(y) + " column " + std::to_string(x) +
             "\n live:     " + live.row_text(y) + "\n replayed: " + replayed.row_text(y);
    }
  }
  return "";
}

// What differs between the live App (and what it showed) and the replayed one;
// empty when nothing does.
std::string differences(const App& live, const Seen& live_seen, const App& replayed) {
  std::string out;
  if (!test::same_rows(live.symbols, replayed.symbols)) out += "rows; ";
  if (live.ah_rows != replayed.ah_rows) out += "after-hours list; ";
  if (live.connected != replayed.connected) out += "connection flag; ";
  if (live.feed.transport != replayed.feed.transport) out += "transport; ";
  if (live.feed.attempts != replayed.feed.attempts) out += "attempts; ";
  if (live.feed.last_end != replayed.feed.last_end) out += "last end; ";
  if (live.feed.messages.load() != replayed.feed.messages.load()) out += "message count; ";
  const Seen replayed_seen = seen_in(replayed);
  for (std::size_t i = 0; i < kTabs.size(); ++i) {
    const std::string tab = std::to_string(kTabs[i]);
    if (!std::ranges::equal(live_seen.views[i], replayed_seen.views[i], test::same_row)) {
      out += "view of tab " + tab + "; ";
    }
    const std::string screen = first_difference(live_seen.screens[i], replayed_seen.screens[i]);
    if (!screen.empty()) out += "screen of tab " + tab + " at " + screen + "; ";
  }
  return out;
}

// How the server ends each connection, which decides the transport.
enum class Ending {
  cut,          // WebSocket over TLS: the TCP connection cut, no close frame
  close_frame,  // WebSocket over TLS: a close frame whose reason is a feed text
  quic_close,   // QUIC: a CONNECTION_CLOSE with a reason
  quic_reset,   // QUIC: a stateless reset
};

struct Case {
  Ending ending;
  const char* file;  // the recording's name: ".zst" compresses it
  const char* name;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.file; }

// The server's certificate and the root the client trusts, made once for all cases.
struct Pki {
  test::TestPki authority;
  test::CertFiles cert = authority.issue("server");
  std::string roots = authority.ca_pem();
};

const Pki& pki() {
  static const Pki made;
  return made;
}

class RecordReplay : public testing::TestWithParam<Case> {
 protected:
  void TearDown() override { ::unlink(path_.c_str()); }

  bool quic() const {
    return GetParam().ending == Ending::quic_close || GetParam().ending == Ending::quic_reset;
  }

  // A market that moves: updates every few milliseconds, after-hours lists that
  // change, and a connection that ends after so many messages, every time.
  sim::SimOptions moving_market() const {
    sim::SimOptions options;
    options.symbols = 90;
    options.seed = 7;
    options.update_interval = 15ms;
    options.rows_per_second = 1500;
    options.afterhours_interval = 100ms;
    options.tls = sim::TlsFiles{pki().cert.chain, pki().cert.key};
    if (quic()) options.quic.port = 0;
    switch (GetParam().ending) {
      case Ending::cut:
        options.faults.drop_after = kMessagesPerConnection;
        break;
      case Ending::close_frame:
        // Decoded like a message: the replay must apply it too.
        options.faults.close_after = kMessagesPerConnection;
        options.faults.close_reason = test::message("update", test::minimal_row("ZZZZ"));
        break;
      case Ending::quic_close:
        options.quic.close_after = kMessagesPerConnection;
        break;
      case Ending::quic_reset:
        options.quic.stateless_reset_after = kMessagesPerConnection;
        break;
    }
    return options;
  }

  // The program's own feed task with --record, on a thread of its own, until
  // the third attempt has begun: two connections, each ended by the server.
  std::vector<Moment> record_session(const sim::Simulator& server) {
    Args args;
    args.protocol = quic() ? "quic" : "ws";
    (quic() ? args.quic_url : args.url) = quic() ? server.quic_url() : server.url();
    args.record = path_;
    auto opened = open_recording(args);
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<record::Recorder>>(opened));
    if (!std::holds_alternative<std::shared_ptr<record::Recorder>>(opened)) return {};
    const auto recorder = std::get<std::shared_ptr<record::Recorder>>(opened);

    const AppHandle app = make_shared_app(kMaxRows);
    describe_feed(args, app->app.feed);
    const FeedTarget target = feed_target(args);
    const FeedRecording recording{recorder, run_start(target)};
    const auto sinks = std::make_shared<MomentSink>(feed_sinks(app, &recording), app);
    boost::asio::io_context io;
    boost::asio::co_spawn(io, run_feed(target, sinks, FeedSettings{pki().roots, 40ms}),
                          boost::asio::detached);
    std::thread thread([&io] { io.run(); });
    const bool ended_twice = test::eventually(
        [&] {
          const std::lock_guard lock(app->mutex);
          return app->app.feed.attempts >= 3;
        },
        20s);
    io.stop();
    thread.join();
    recorder->close();
    EXPECT_TRUE(ended_twice);
    return sinks->moments();
  }

  std::string path_ =
      testing::TempDir() + "record_replay_" + std::to_string(getpid()) + "_" + GetParam().file;
};

TEST_P(RecordReplay, TheReplayHoldsTheLiveStateAtEveryRecordedMoment) {
  sim::Simulator server(moving_market());
  const std::vector<Moment> moments = record_session(server);

  // One line per call of the feed, after the start line, and none dropped.
  const test::RecordedLines read = test::recorded_lines(test::recording_text(path_));
  ASSERT_FALSE(read.cut);
  ASSERT_EQ(read.lines.size(), moments.size() + 1);
  std::vector<RecordedTime> times;
  for (const test::RecordedLine& line : read.lines) {
    ASSERT_TRUE(line.parsed) << line.raw;
    ASSERT_NE(line.kind, "gap");
    times.push_back(*replay::parse_recorded_time(line.t));
  }
  EXPECT_EQ(read.lines[0].kind, "start");
  EXPECT_EQ(read.lines[0].transport, quic() ? "QUIC" : "WebSocket");

  // A moment can be played to only when the next line is later: play_until
  // takes every event up to and including its time.
  std::vector<const Moment*> playable;
  for (const Moment& m : moments) {
    if (m.line + 1 == times.size() || times[m.line + 1] > times[m.line]) playable.push_back(&m);
  }
  ASSERT_GE(playable.size(), moments.size() * 3 / 4) << "too many lines share a microsecond";

  // The session held what it should: both connections ended by the server,
  // each followed by a new one with a fresh snapshot, after-hours lists too.
  std::size_t ended = 0, closes = 0, snapshots_after_an_end = 0, after_hours = 0;
  for (const test::RecordedLine& line : read.lines) {
    if (line.kind == "ended") ++ended;
    if (line.kind == "close") ++closes;
    if (line.kind == "msg" && line.text.find(R"("snapshot")") != std::string::npos && ended > 0)
      ++snapshots_after_an_end;
    if (line.kind == "msg" && line.text.find(R"("afterhours")") != std::string::npos) ++after_hours;
  }
  EXPECT_GE(ended, 2U);
  if (GetParam().ending == Ending::close_frame) {
    EXPECT_EQ(closes, ended);
  }
  EXPECT_GE(snapshots_after_an_end, 1U);
  EXPECT_GE(after_hours, 2U);

  std::ostringstream err;
  std::optional<replay::RecordingIndex> index = prepare_replay(path_, err);
  ASSERT_TRUE(index) << err.str();
  Args args;
  args.replay = path_;
  args.speed = 0;
  const AppHandle replayed = make_shared_app(kMaxRows);
  const auto player = start_replay(args, std::move(*index), replayed, false);

  // Straight through, stopping at every moment.
  std::vector<Seen> live_seen;
  for (const Moment* m : playable) {
    live_seen.push_back(seen_in(m->app));
    player->play_until(times[m->line]);
    const std::lock_guard lock(replayed->mutex);
    const std::string differ = differences(m->app, live_seen.back(), replayed->app);
    ASSERT_TRUE(differ.empty()) << "straight, at line " << m->line << ": "
                                << read.lines[m->line].raw << "\n"
                                << differ;
  }
  // Backwards, a jump to each moment, then on to the next: the same states again.
  for (std::size_t i = playable.size(); i-- > 0;) {
    for (const std::size_t at : {i, i + 1}) {
      if (at == playable.size()) break;
      const Moment& m = *playable[at];
      if (at == i) {
        EXPECT_EQ(player->jump(times[m.line]), times[m.line]);
      } else {
        player->play_until(times[m.line]);
      }
      const std::lock_guard lock(replayed->mutex);
      const std::string differ = differences(m.app, live_seen[at], replayed->app);
      ASSERT_TRUE(differ.empty()) << (at == i ? "jumped to" : "played on from a jump, to")
                                  << " line " << m.line << ": " << read.lines[m.line].raw << "\n"
                                  << differ;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Endings, RecordReplay,
    testing::Values(Case{Ending::cut, "wss_cut.jsonl", "WssTlsCutPlain"},
                    Case{Ending::close_frame, "wss_close.jsonl.zst", "WssTlsCloseFrameZstd"},
                    Case{Ending::quic_close, "quic_close.jsonl", "QuicClosePlain"},
                    Case{Ending::quic_reset, "quic_reset.jsonl.zst", "QuicStatelessResetZstd"}),
    [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tapewatch
