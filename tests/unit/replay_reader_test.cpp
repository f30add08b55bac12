/*
 * Checks how recordings are read when parts of them are damaged, and how single lines are parsed.
 * A table of files, plain and zstd, gives the events that must still come out and the count of
 * what was passed over; the reader and the index each go through the file and must agree on that
 * count. A second test saves the position of each event and seeks back to it. The last one gives
 * LineParser single lines, both well formed and broken.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "replay/recording_index.hpp"
#include "replay/recording_reader.hpp"
#include "support/feed_texts.hpp"
#include "support/recordings.hpp"

namespace tapewatch::replay {
namespace {

using test::attempt_line;
using test::connected_line;
using test::ended_line;
using test::msg_line;
using test::start_line;
using test::zstd_frame;

struct Case {
  std::string name;
  std::string file_name;  // ".zst" or not
  std::string bytes;
  std::vector<EventKind> kinds;  // every event read, in order
  SkipCounts skipped;
  // Separate from `kinds`, because a file can yield an event and still have nothing to play: a
  // lone start line does.
  bool playable = true;
};

// Five events over four seconds, as start and attempt share `at`. Runs at 0 and 10 therefore cover
// seconds 0 to 3 and 10 to 13 and stay in time order.
std::string good_run(int at) {
  return start_line(at) + attempt_line(at) + connected_line(at + 1) +
         msg_line(at + 2, test::kSnapshotExample) + ended_line(at + 3);
}

const std::vector<EventKind> kGoodRun{EventKind::start, EventKind::attempt, EventKind::connected,
                                      EventKind::message, EventKind::ended};

std::vector<EventKind> twice(const std::vector<EventKind>& kinds) {
  std::vector<EventKind> both = kinds;
  both.insert(both.end(), kinds.begin(), kinds.end());
  return both;
}

// A frame whose middle bytes are spoiled: its checksum or its blocks fail.
std::string damaged(std::string frame) {
  // XOR with a nonzero value changes each byte it touches, whatever it was. The frame keeps its
  // length, so the frame after it is still whole, and the second bound keeps a very short frame
  // from being overrun.
  for (std::size_t i = frame.size() / 2; i < frame.size() / 2 + 8 && i < frame.size(); ++i)
    frame[i] = static_cast<char>(frame[i] ^ 0x5A);
  return frame;
}

std::vector<Case> cases() {
  const std::string run = good_run(0);
  const std::string later = good_run(10);
  // A fragment without a newline counts as cut off at the end of a file or frame. When a plain
  // file goes on after it, the fragment and the next start line share one line: the fragment
  // counts as unreadable, yet the start must still be read. The five unreadable lines in the
  // garbage row include the empty one. In the out-of-order row, the first attempt precedes any
  // start and the second, at second 1, follows a run that reached second 3. A bad frame counts
  // once, however many lines it held.
  return {
      {"plain good", "r.jsonl", run + later, twice(kGoodRun), {}},
      {"plain last line cut off", "r.jsonl", run + R"({"t":"2026-12-17T14:00:09.000000Z","ms)",
       kGoodRun, SkipCounts{.cut_off = 1}},
      {"plain run appended after a cut-off line", "r.jsonl",
       run + R"({"t":"2026-12-17T14:00:09.000000Z","msg":"{\"ty)" + later, twice(kGoodRun),
       SkipCounts{.unreadable = 1}},
      {"garbage, unknown kinds and bad times", "r.jsonl",
       run + "not json\n" + R"({"t":"2026-12-17T14:00:04.000000Z","what":1})" + "\n" +
           R"({"t":"2026-12-17 14:00:04","attempt":true})" + "\n" +
           R"({"t":"2026-12-17T14:00:04.000000Z","attempt":true,"x":1})" + "\n\n" + later,
       twice(kGoodRun), SkipCounts{.unreadable = 5}},
      {"out of order and outside any run", "r.jsonl",
       attempt_line(0) + run + attempt_line(1) + later, twice(kGoodRun),
       SkipCounts{.out_of_order = 1, .outside_run = 1}},
      {"zst good, a frame per run",
       "r.jsonl.zst",
       zstd_frame(run) + zstd_frame(later),
       twice(kGoodRun),
       {}},
      {"zst damaged frame, then a good one", "r.jsonl.zst",
       zstd_frame(run) + damaged(zstd_frame(good_run(5) + good_run(6))) + zstd_frame(later),
       twice(kGoodRun), SkipCounts{.bad_frames = 1}},
      {"zst frame cut off by a killed run, then the next run", "r.jsonl.zst",
       zstd_frame(run) + zstd_frame(good_run(5)).substr(0, 30) + zstd_frame(later), twice(kGoodRun),
       SkipCounts{.bad_frames = 1}},
      {"zst last frame cut off", "r.jsonl.zst", zstd_frame(run) + zstd_frame(later).substr(0, 40),
       kGoodRun, SkipCounts{.cut_off = 0, .bad_frames = 1}},
      {"zst frame ending inside a line", "r.jsonl.zst",
       zstd_frame(run + R"({"t":"2026-12-17T14:00:09.000000Z","ms)") + zstd_frame(later),
       twice(kGoodRun), SkipCounts{.cut_off = 1}},
      {"not a recording at all",
       "r.jsonl",
       std::string(5000, 'x') + "\n\x01\x02",
       {},
       SkipCounts{.unreadable = 1, .cut_off = 1},
       false},
      {"zst name, but not zstd", "r.jsonl.zst", run, {}, SkipCounts{.bad_frames = 1}, false},
      {"empty", "r.jsonl", "", {}, {}, false},
      {"a start line and nothing after it",
       "r.jsonl",
       start_line(0),
       {EventKind::start},
       {},
       false},
  };
}

using ReaderTable = test::RecordingFiles;

TEST_F(ReaderTable, ReadsWhatItCanAndCountsTheRest) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string path = write(c.file_name, c.bytes);
    std::string error;
    auto reader = RecordingReader::open(path, error);
    // Opening succeeds for each row, even the empty file and the one that is not zstd; damage
    // shows in the counts, not as a failure to open.
    ASSERT_NE(reader, nullptr) << error;
    std::vector<EventKind> kinds;
    Event event;
    Position at;
    while (reader->next(event, at)) kinds.push_back(event.kind);
    EXPECT_EQ(kinds, c.kinds);
    // Read after the loop has run to the end, since damage in the last line or frame is met only
    // there.
    EXPECT_EQ(reader->skipped(), c.skipped) << describe(reader->skipped());

    const auto index = index_recording(path, error);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->playable(), c.playable);
    EXPECT_EQ(index->skipped, c.skipped);
  }
}

// Every position the reader gives reads the same event again after a seek, in
// the middle of a zstd frame too.
TEST_F(ReaderTable, PositionsReadTheirLineAgain) {
  for (const std::string name : {"r.jsonl", "r.jsonl.zst"}) {
    SCOPED_TRACE(name);
    const std::string lines = good_run(0) + good_run(10);
    // The first newline at or after byte 200 ends the first frame, so no line is split between the
    // two frames.
    const std::size_t split = lines.find('\n', 200) + 1;  // frames hold whole lines
    const std::string path =
        write(name, name.ends_with(".zst")
                        ? zstd_frame(lines.substr(0, split)) + zstd_frame(lines.substr(split))
                        : lines);
    std::string error;
    auto reader = RecordingReader::open(path, error);
    std::vector<std::pair<Position, Event>> seen;
    Event event;
    Position at;
    while (reader->next(event, at)) seen.emplace_back(at, event);
    // Two runs of five events; a shorter list would let the loop below pass while checking less.
    ASSERT_EQ(seen.size(), 10U);
    // Going from last to first makes the reader seek backwards each time, across the frame
    // boundary too.
    for (auto it = seen.rbegin(); it != seen.rend(); ++it) {
      reader->seek(it->first, it->second.time);
      ASSERT_TRUE(reader->next(event, at));
      // next() writes `at` afresh, so this compares the position reported after the seek with the
      // one saved on the first pass.
      EXPECT_EQ(at, it->first);
      EXPECT_EQ(event.kind, it->second.kind);
      EXPECT_EQ(event.text, it->second.text);
    }
  }
}

TEST(RecordingLine, ReadsEachKindAndItsTexts) {
  LineParser parser;
  Event event;
  // One parser and one Event serve all the lines here, so each parse must replace what the line
  // before it left in the fields checked.
  ASSERT_TRUE(parser.parse(
      R"({"t":"2026-12-17T14:30:05.123456Z","ended":{"kind":"refused","text":"connection refused","retry_ms":1500}})",
      event));
  EXPECT_EQ(format_recorded_time(event.time), "2026-12-17T14:30:05.123456Z");
  EXPECT_EQ(event.kind, EventKind::ended);
  EXPECT_EQ(event.end_kind, AttemptEndKind::refused);
  EXPECT_EQ(event.text, "connection refused");
  EXPECT_EQ(event.retry_ms, 1500);
  ASSERT_TRUE(
      parser.parse(R"({"t":"2026-12-17T14:30:05.000000Z","msg":"a\"b\\c\u0001\u007f\n√"})", event));
  EXPECT_EQ(event.text, "a\"b\\c\x01\x7f\n√");
  ASSERT_TRUE(parser.parse(
      R"({"t":"2026-12-17T14:30:05.000000Z","start":{"version":"0.1.0","transport":"QUIC","url":"quic://h:4433"}})",
      event));
  EXPECT_EQ(event.start, (RecordedStart{"0.1.0", "QUIC", "quic://h:4433"}));
  // Each line breaks one rule: an unknown end kind, 30 February, hour 24, five fraction digits
  // instead of six, "t" not first, a false attempt, a message that is not a string, a start
  // without transport, an end without text, and an array in place of an object.
  for (const char* bad :
       {R"({"t":"2026-12-17T14:30:05.000000Z","ended":{"kind":"nope","text":"x","retry_ms":1}})",
        R"({"t":"2026-02-30T14:30:05.000000Z","attempt":true})",
        R"({"t":"2026-12-17T24:30:05.000000Z","attempt":true})",
        R"({"t":"2026-12-17T14:30:05.00000Z","attempt":true})",
        R"({"attempt":true,"t":"2026-12-17T14:30:05.000000Z"})",
        R"({"t":"2026-12-17T14:30:05.000000Z","attempt":false})",
        R"({"t":"2026-12-17T14:30:05.000000Z","msg":1})",
        R"({"t":"2026-12-17T14:30:05.000000Z","start":{"version":"0.1.0","url":"x"}})",
        R"({"t":"2026-12-17T14:30:05.000000Z","ended":{"kind":"closed","retry_ms":1}})",
        R"(["t"])"}) {
    EXPECT_FALSE(parser.parse(bad, event)) << bad;
  }
}

}  // namespace
}  // namespace tapewatch::replay
