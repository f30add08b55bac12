// A recording made of a real feed: a scripted WebSocket server on loopback whose
// connection drops, a feed task that connects again, and the file read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/args.hpp"
#include "app/recording.hpp"
#include "app/start_feed.hpp"
#include "state/app.hpp"
#include "support/eventually.hpp"
#include "support/feed_texts.hpp"
#include "support/record_reader.hpp"
#include "support/scripted_ws_server.hpp"
#include "support/table_rows.hpp"
#include "transport/feed_task.hpp"

namespace tapewatch {
namespace {

using namespace std::chrono_literals;
using test::WsStep;

// The two keys differ, so a match in the recording tells which route leaked: this one arrives only
// through --api-key, the other only inside the URL.
constexpr const char* kKey = "Key4Feed7Secret";
constexpr const char* kUrlKey = "UrlKey9Hidden3";

// Every byte a text message may hold that the file must escape, and some that it
// must leave alone.
std::string awkward_text() {
  // JSON requires escapes for the quote, the backslash and everything below 0x20. The loop appends
  // those control characters one by one, NUL included, which a plain literal would end at. DEL and
  // the two-, three- and four-byte UTF-8 characters may stand unescaped.
  std::string text = "quote \" backslash \\ ";
  for (int c = 0; c < 0x20; ++c) text.push_back(static_cast<char>(c));
  text += "\x7f é ☃ 𝄞 end";
  return text;
}

class RecordRoundTrip : public testing::TestWithParam<const char*> {
 protected:
  // Runs after a failed ASSERT too, so an aborted test leaves no file behind.
  void TearDown() override { ::unlink(path_.c_str()); }
  // The process id keeps parallel runs apart, and the parameter at the end gives each case its own
  // file and the suffix that the checks below depend on.
  std::string path_ = testing::TempDir() + "round_trip_" + std::to_string(getpid()) + GetParam();
};

// Two connections, the first dropped without a close: every call of the feed is
// a line, in order, each message's text byte for byte, and no trace of the API
// key, whether it came with --api-key or in the URL.
TEST_P(RecordRoundTrip, EveryCallOfTheFeedReadsBack) {
  const std::string snapshot = test::message("snapshot", test::minimal_row("A"));
  const std::string update = test::message("update", test::minimal_row("B"));
  // Binary messages come in both sorts: the invalid UTF-8 one must read back as "binary" without
  // text, the valid one as an ordinary "msg".
  test::ScriptedWsServer server({{WsStep::Text, snapshot},
                                 {WsStep::Binary, "\xFF\xFE not UTF-8"},
                                 {WsStep::Text, awkward_text()},
                                 {WsStep::Binary, update},
                                 {WsStep::Drop, ""}});
  // With the key as the last parameter, removing it leaves exactly "?x=1", which the start line is
  // compared with.
  const std::string url = server.url() + "?x=1&api_key=" + kUrlKey;
  const std::vector<std::string> words{"tapewatch", "--url",    url,  "--api-key",
                                       kKey,        "--record", path_};
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  std::ostringstream out, err;
  const ArgsOrExit parsed = parse_args(static_cast<int>(argv.size()), argv.data(), out, err);
  ASSERT_TRUE(parsed.args) << err.str();
  auto opened = open_recording(*parsed.args);
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<record::Recorder>>(opened));
  const auto recorder = std::get<std::shared_ptr<record::Recorder>>(opened);

  const AppHandle app = make_shared_app(50);
  const FeedTarget target = feed_target(*parsed.args);
  // The sinks get this object's address, so it has to outlive the feed. Being declared before
  // `io`, it is destroyed after it, and after any coroutine still suspended there.
  const FeedRecording recording{recorder, run_start(target)};
  boost::asio::io_context io;
  boost::asio::co_spawn(io, run_feed(target, feed_sinks(app, &recording), FeedSettings{"", 20ms}),
                        boost::asio::detached);
  std::thread thread([&io] { io.run(); });
  // A third attempt begins only once the second has ended, so both full rounds are recorded by
  // then. The lock is needed because the feed updates the state on the other thread.
  const bool two_ended = test::eventually([&] {
    const std::lock_guard lock(app->mutex);
    return app->app.feed.attempts >= 3;
  });
  // Stop and join come first so that nothing records while the recorder closes, and the close
  // comes before the file is read. The result is asserted only afterwards: returning early with a
  // joinable thread would terminate the process.
  io.stop();
  thread.join();
  recorder->close();
  ASSERT_TRUE(two_ended);
  ASSERT_EQ(server.requests().size() >= 2, true);
  // Without this, the searches for the key below could pass merely because it was never used.
  EXPECT_NE(server.requests()[0].target.find(kKey), std::string::npos) << "the key was sent";

  const std::string raw = test::file_bytes(path_);
  const std::string text = test::recording_text(path_);
  for (const std::string& bytes : {raw, text}) {
    EXPECT_EQ(bytes.find(kKey), std::string::npos);
    EXPECT_EQ(bytes.find(kUrlKey), std::string::npos);
  }
  // Only the .zst file differs from its decoded text; the plain one must be identical to it.
  EXPECT_EQ(raw == text, !std::string(GetParam()).ends_with(".zst"));
  const test::RecordedLines read = test::recorded_lines(text);
  EXPECT_FALSE(read.cut);
  ASSERT_GE(read.lines.size(), 1U + 2 * 7U) << text;

  const test::RecordedLine& start = read.lines[0];
  ASSERT_TRUE(start.parsed) << start.raw;
  EXPECT_EQ(start.kind, "start");
  EXPECT_EQ(start.version, "0.9.175 (0c5d9e13)");
  EXPECT_EQ(start.transport, "WebSocket");
  EXPECT_EQ(start.text, server.url() + "?x=1");
  // What `text` means depends on the kind: the flag spelled out for "connected", the message or
  // reason for "msg" and "ended". For the other kinds it is not compared.
  struct Expected {
    const char* kind;
    std::string text;
  };
  const std::vector<Expected> connection{
      {"attempt", ""}, {"connected", "false"},  {"connected", "true"}, {"msg", snapshot},
      {"binary", ""},  {"msg", awkward_text()}, {"msg", update},       {"ended", "closed"}};
  std::size_t at = 1;
  std::string last_t = start.t;
  for (int round = 0; round < 2; ++round) {
    for (const Expected& e : connection) {
      // Two rounds of eight use indexes 1 to 16, after the start line at 0. Later lines belong to
      // the third attempt and are not checked.
      ASSERT_LT(at, read.lines.size());
      const test::RecordedLine& line = read.lines[at++];
      ASSERT_TRUE(line.parsed) << line.raw;
      EXPECT_EQ(line.kind, e.kind) << line.raw;
      if (line.kind == "connected") {
        EXPECT_EQ(line.flag ? "true" : "false", e.text);
      }
      if (line.kind == "msg" || line.kind == "ended") {
        EXPECT_EQ(line.text, e.text) << line.raw;
      }
      if (line.kind == "ended") {
        EXPECT_GE(line.retry_ms, 0);
      }
      // The fixed width makes string order equal time order, which the next comparison relies on.
      // Equal stamps are allowed, as two calls can fall in one microsecond.
      EXPECT_EQ(line.t.size(), 27U) << line.t;  // "2026-12-17T14:30:05.123456Z"
      EXPECT_GE(line.t, last_t);
      last_t = line.t;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, RecordRoundTrip, testing::Values(".jsonl", ".jsonl.zst"),
                         [](const testing::TestParamInfo<const char*>& p) {
                           // Test names may not contain dots, so the suffix itself cannot serve as
                           // one.
                           return std::string(p.param).ends_with(".zst") ? "Zstd" : "Plain";
                         });

}  // namespace
}  // namespace tapewatch
