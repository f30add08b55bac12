// The writing side of a recording: the lines it writes, and the queue and writer
// thread behind them, with the disk played by a function the test controls.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "record/frame_encoder.hpp"
#include "record/record_line.hpp"
#include "record/recorder.hpp"
#include "state/app.hpp"
#include "support/eventually.hpp"
#include "support/record_reader.hpp"
#include "term/buffer.hpp"
#include "ui/screen.hpp"

namespace tapewatch::record {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// 2026-12-17T14:30:05.123456Z, and `micros` after it.
WallTime at(std::int64_t micros = 0) {
  return WallTime(std::chrono::microseconds(1'797'517'805'123'456 + micros));
}

TEST(RecordLines, EachCallIsOneLineInTheFixedFormat) {
  LineWriter w;
  std::string out;
  w.start(out, at(), {"0.9.175 (0c5d9e13)", "WebSocket", "ws://h:1/api/ws/scanner"});
  w.attempt(out, at(1));
  w.connected(out, at(876'544), true);  // the next second
  w.message(out, at(876'545), "q\"b\\s\n\t\x00\x01\x1f\x7f é ☃ end"s);
  w.binary(out, at(876'546));
  w.close(out, at(876'547), "bye");
  w.connected(out, at(876'548), false);
  w.ended(out, at(876'549), {AttemptEndKind::key_refused, "the key was refused"}, 1500);
  w.ended(out, at(876'550), {AttemptEndKind::closed, "gone"}, -20);
  w.gap(out, at(-5'123'456), 12, at(-7'000'000), WallTime{});
  EXPECT_EQ(
      out,
      R"x({"t":"2026-12-17T14:30:05.123456Z","start":{"version":"0.9.175 (0c5d9e13)","transport":"WebSocket","url":"ws://h:1/api/ws/scanner"}}
{"t":"2026-12-17T14:30:05.123457Z","attempt":true}
{"t":"2026-12-17T14:30:06.000000Z","connected":true}
{"t":"2026-12-17T14:30:06.000001Z","msg":"q\"b\\s\u000a\u0009\u0000\u0001\u001f\u007f é ☃ end"}
{"t":"2026-12-17T14:30:06.000002Z","binary":true}
{"t":"2026-12-17T14:30:06.000003Z","close":"bye"}
{"t":"2026-12-17T14:30:06.000004Z","connected":false}
{"t":"2026-12-17T14:30:06.000005Z","ended":{"kind":"key_refused","text":"the key was refused","retry_ms":1500}}
{"t":"2026-12-17T14:30:06.000006Z","ended":{"kind":"closed","text":"gone","retry_ms":0}}
{"t":"2026-12-17T14:30:00.000000Z","gap":{"dropped":12,"from":"2026-12-17T14:29:58.123456Z","to":"1970-01-01T00:00:00.000000Z"}}
)x");
}

// Everything the writer thread was asked to write, in order.
struct Disk {
  std::mutex mutex;
  std::condition_variable released_cv;
  bool blocking = false;  // the next write waits until release()
  bool entered = false;
  std::error_code fails_with;
  std::string written;
  int writes = 0;

  Recorder::Write write() {
    return [this](std::string_view bytes) {
      std::unique_lock lock(mutex);
      ++writes;
      entered = true;
      released_cv.wait(lock, [this] { return !blocking; });
      if (fails_with) return fails_with;
      written.append(bytes);
      return std::error_code{};
    };
  }
  void release() {
    {
      const std::lock_guard lock(mutex);
      blocking = false;
    }
    released_cv.notify_all();
  }
  bool has_entered() {
    const std::lock_guard lock(mutex);
    return entered;
  }
  std::string bytes() {
    const std::lock_guard lock(mutex);
    return written;
  }
};

RecorderSettings quick(std::size_t queue_bytes = std::size_t{1} << 20U) {
  return RecorderSettings{queue_bytes, 0ms, 5ms};
}

// While the disk takes its time, the feed's lines go on being handed over without
// a wait: those past the queue's bound are dropped and counted, and a gap line
// says how many and from when to when, between the lines it fell between.
TEST(Recorder, ASlowDiskNeverHoldsTheFeedUp) {
  Disk disk;
  disk.blocking = true;
  LineWriter lines;
  std::string first;
  lines.attempt(first, at());
  std::vector<std::string> messages;
  for (int i = 0; i < 100; ++i) {
    std::string line;
    lines.message(line, at(1000 + i), "message " + std::to_string(100 + i));
    messages.push_back(line);
  }
  std::string connected;
  lines.connected(connected, at(5000), true);

  Recorder recorder("slow.jsonl", plain_encoder(), disk.write(), quick(10 * messages[0].size()));
  recorder.add(first, at(), false);
  ASSERT_TRUE(test::eventually([&] { return disk.has_entered(); }));
  // The writer now sits in its write: every add below must return by itself.
  for (int i = 0; i < 100; ++i) recorder.add(messages[i], at(1000 + i), true);
  EXPECT_EQ(recorder.state(), RecordState::gap);
  recorder.add(connected, at(5000), false);
  disk.release();
  recorder.close();

  const test::RecordedLines read = test::recorded_lines(disk.written);
  ASSERT_FALSE(read.cut);
  ASSERT_EQ(read.lines.size(), 1U + 10U + 1U + 1U) << disk.written;
  EXPECT_EQ(read.lines[0].raw + "\n", first);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(read.lines[1 + i].raw + "\n", messages[i]);
  const test::RecordedLine& gap = read.lines[11];
  ASSERT_TRUE(gap.parsed) << gap.raw;
  EXPECT_EQ(gap.kind, "gap");
  EXPECT_EQ(gap.dropped, 90U);
  EXPECT_NE(
      gap.raw.find(R"("from":"2026-12-17T14:30:05.124466Z","to":"2026-12-17T14:30:05.124555Z")"),
      std::string::npos)
      << gap.raw;
  EXPECT_EQ(read.lines[12].raw + "\n", connected);
  EXPECT_EQ(recorder.state(), RecordState::gap);
  EXPECT_FALSE(recorder.stop_report());
}

// A failed write ends the recording for good: nothing more reaches the disk, and
// the report names the file and the reason.
TEST(Recorder, AFailedWriteStopsTheRecording) {
  Disk disk;
  disk.fails_with = std::error_code(ENOSPC, std::system_category());
  Recorder recorder("day.jsonl", plain_encoder(), disk.write(), quick());
  recorder.add("{\"line\":1}\n", at(), true);
  ASSERT_TRUE(test::eventually([&] { return recorder.state() == RecordState::stopped; }));
  recorder.add("{\"line\":2}\n", at(), true);
  recorder.close();
  EXPECT_EQ(disk.writes, 1);
  const std::optional<std::string> report = recorder.stop_report();
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->starts_with("recording to day.jsonl stopped at ")) << *report;
  EXPECT_TRUE(report->ends_with(": No space left on device")) << *report;
  EXPECT_EQ(
      report->size(),
      std::string("recording to day.jsonl stopped at 14:30:05: No space left on device").size());
}

// Compressed, the lines go out as frames that each end and carry a checksum:
// one per round of the writer here, and the last one ended by close.
TEST(Recorder, ZstdFramesEndAndCarryChecksums) {
  Disk disk;
  Recorder recorder("day.jsonl.zst", zstd_encoder(), disk.write(),
                    RecorderSettings{std::size_t{1} << 20U, 20ms, 5ms});
  recorder.add("{\"a\":1}\n", at(), true);
  ASSERT_TRUE(test::eventually([&] { return !disk.bytes().empty(); }));
  recorder.add("{\"b\":2}\n", at(), true);
  recorder.close();
  const test::Unzstd read = test::unzstd(disk.written);
  EXPECT_TRUE(read.complete);
  EXPECT_EQ(read.frames, 2U);
  EXPECT_EQ(read.text, "{\"a\":1}\n{\"b\":2}\n");
  // The frame header's descriptor byte, after the magic number: bit 2 is the
  // content checksum flag.
  ASSERT_GT(disk.written.size(), 4U);
  EXPECT_NE(static_cast<unsigned char>(disk.written[4]) & 0x04U, 0U);
}

// A new file is created for its owner alone; an existing plain one whose last
// line a killed run cut gets a line feed first, so the new run's start line
// stands on a line of its own.
TEST(OpenRecorder, CreatesPrivateFilesAndStartsOnANewLine) {
  const std::string path = testing::TempDir() + "open_recorder_" + std::to_string(getpid());
  ::unlink(path.c_str());
  for (const char* before : {"", "{\"t\":\"cut", "{\"t\":1}\n"}) {
    if (*before != '\0') {
      std::ofstream(path, std::ios::binary) << before;
    }
    auto opened = open_recorder(path);
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<Recorder>>(opened));
    std::get<std::shared_ptr<Recorder>>(opened)->add("{\"next\":1}\n", at(), false);
    std::get<std::shared_ptr<Recorder>>(opened)->close();
    const std::string cut = std::string(before) == "{\"t\":\"cut" ? "\n" : "";
    EXPECT_EQ(test::file_bytes(path), before + cut + "{\"next\":1}\n") << before;
    if (*before == '\0') {
      struct stat info {};
      ASSERT_EQ(::stat(path.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777U, 0600U);
    }
    ::unlink(path.c_str());
  }
}

// The screen says that it records at the right end of the summary panel's top
// border, and whether a gap or a stop happened; where the badge would reach the
// panel's title, the border stays as it is without a recording.
TEST(RecordBadge, AtTheRightEndOfTheSummaryPanelsTopBorder) {
  struct Case {
    RecordBadge state;
    std::uint16_t width;
    std::string row_end;  // empty: the row as without a recording
  };
  for (const Case& c : std::vector<Case>{{RecordBadge::recording, 80, "─ REC ┐"},
                                         {RecordBadge::gap, 80, "─ REC gap ┐"},
                                         {RecordBadge::stopped, 80, "─ REC stopped ┐"},
                                         {RecordBadge::recording, 27, "Scanner ─ REC ┐"},
                                         {RecordBadge::recording, 26, ""},
                                         {RecordBadge::stopped, 34, ""}}) {
    App app(50);
    term::Buffer plain(c.width, 12);
    ui::draw_screen(plain, app);
    app.recording = c.state;
    term::Buffer badged(c.width, 12);
    ui::draw_screen(badged, app);
    const std::string row = badged.row_text(0);
    if (c.row_end.empty()) {
      EXPECT_EQ(badged, plain) << row;
      continue;
    }
    EXPECT_TRUE(row.ends_with(c.row_end)) << row;
    for (std::uint16_t y = 1; y < 12; ++y) EXPECT_EQ(badged.row_text(y), plain.row_text(y));
    // The badge's last letter, before its closing space and the corner.
    const term::Cell& r = badged.at(static_cast<std::uint16_t>(c.width - 3), 0);
    EXPECT_TRUE(r.style.bold);
    EXPECT_EQ(r.style.fg, c.state == RecordBadge::gap ? term::colors::kYellow : term::colors::kRed);
  }
}

}  // namespace
}  // namespace tapewatch::record
