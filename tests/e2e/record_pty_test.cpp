// The real binary recording a real feed (the simulator, in-process) on a
// pseudo-terminal of its own: killed, ended by a key, a signal or a hang-up, or
// with a file that cannot grow; and the file read back each time, and once
// served again by the simulator.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "scanner-sim/simulator.hpp"
#include "support/pty_program.hpp"
#include "support/record_reader.hpp"
#include "support/run_to_end.hpp"

namespace tapewatch {
namespace {

using namespace std::chrono_literals;
using test::describe;
using test::PtyProgram;

constexpr const char* kKey = "Key4Feed7Secret";
constexpr const char* kUrlKey = "UrlKey9Hidden3";

// The wall clock as a recording writes it, to compare with its "t" as text.
std::string iso_time(std::chrono::system_clock::time_point t) {
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
  const std::time_t seconds = micros / 1'000'000;
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  char fraction[16];
  std::snprintf(fraction, sizeof fraction, ".%06lldZ", static_cast<long long>(micros % 1'000'000));
  return std::string(text) + fraction;
}

class RecordingProgram : public testing::Test {
 protected:
  RecordingProgram() {
    options_.symbols = 120;
    simulator_ = std::make_unique<sim::Simulator>(options_);
  }
  void TearDown() override { ::unlink(path_.c_str()); }

  void use_file(const std::string& suffix) {
    path_ = testing::TempDir() + "record_pty_" + std::to_string(getpid()) + suffix;
    ::unlink(path_.c_str());
  }

  // The program recording the simulator's feed, with a key given both ways.
  std::vector<std::string> command() const {
    return {TAPEWATCH_BINARY, "--url", simulator_->url() + "?api_key=" + kUrlKey, "--api-key", kKey,
            "--record",       path_};
  }

  // The lines of the file, and no key in its bytes nor in its text.
  test::RecordedLines read_back() const {
    const std::string raw = test::file_bytes(path_);
    const std::string text = test::recording_text(path_);
    for (const std::string& bytes : {raw, text}) {
      EXPECT_EQ(bytes.find(kKey), std::string::npos);
      EXPECT_EQ(bytes.find(kUrlKey), std::string::npos);
    }
    return test::recorded_lines(text);
  }

  sim::SimOptions options_;
  std::unique_ptr<sim::Simulator> simulator_;
  std::string path_;
};

class KilledRun : public RecordingProgram, public testing::WithParamInterface<const char*> {};

// A run killed outright loses at most its last second: every whole line before
// reads back. The next run appends, its start line on a line of its own, and
// quitting ends its last frame.
TEST_P(KilledRun, KeepsAllButItsLastSecondAndTheNextRunAppends) {
  use_file(GetParam());
  const bool zstd = std::string(GetParam()).ends_with(".zst");
  std::chrono::system_clock::time_point killed_at;
  {
    PtyProgram program(command());
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.read_until(" REC "));
    std::this_thread::sleep_for(2500ms);
    killed_at = std::chrono::system_clock::now();
    ASSERT_EQ(kill(program.pid(), SIGKILL), 0);
    const std::optional<int> status = program.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(describe(*status), "killed by signal 9");
  }
  const test::RecordedLines first = read_back();
  ASSERT_GE(first.lines.size(), 3U);
  EXPECT_EQ(first.lines[0].kind, "start");
  EXPECT_EQ(first.lines[0].text, simulator_->url());
  for (const test::RecordedLine& line : first.lines) EXPECT_TRUE(line.parsed) << line.raw;
  EXPECT_GE(first.lines.back().t, iso_time(killed_at - 1s));
  if (zstd) {
    EXPECT_FALSE(first.cut) << "frames hold whole lines";
  }

  {
    PtyProgram program(command());
    ASSERT_TRUE(program.read_until(" REC "));
    std::this_thread::sleep_for(300ms);
    program.type("q");
    const std::optional<int> status = program.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(describe(*status), "exit 0");
  }
  const test::RecordedLines both = read_back();
  EXPECT_FALSE(both.cut);
  if (zstd) {
    EXPECT_TRUE(test::unzstd(test::file_bytes(path_)).complete);
  }
  std::size_t starts = 0;
  std::size_t unread = 0;
  for (const test::RecordedLine& line : both.lines) {
    starts += line.kind == "start" ? 1 : 0;
    unread += line.parsed ? 0 : 1;
  }
  EXPECT_EQ(starts, 2U);
  // At most the first run's cut last line, now a line of its own.
  EXPECT_EQ(unread, first.cut ? 1U : 0U);
  EXPECT_GT(both.lines.size(), first.lines.size() + 1);
  EXPECT_EQ(both.lines[first.lines.size() + (first.cut ? 1 : 0)].kind, "start");
}

INSTANTIATE_TEST_SUITE_P(Files, KilledRun, testing::Values(".jsonl", ".jsonl.zst"),
                         [](const testing::TestParamInfo<const char*>& p) {
                           return std::string(p.param).ends_with(".zst") ? "Zstd" : "Plain";
                         });

struct Ending {
  const char* name;
  int signo;  // 0: the quit key; SIGHUP: the terminal goes away
  const char* status;
};

class EndedRun : public RecordingProgram, public testing::WithParamInterface<Ending> {};

// However the run ends, the last frame is ended and the file reads back whole.
TEST_P(EndedRun, EndsTheLastFrame) {
  use_file(".jsonl.zst");
  PtyProgram program(command());
  ASSERT_TRUE(program.read_until(" REC "));
  std::this_thread::sleep_for(300ms);
  if (GetParam().signo == 0) {
    program.type("q");
  } else if (GetParam().signo == SIGHUP) {
    program.close_master();
  } else {
    ASSERT_EQ(kill(program.pid(), GetParam().signo), 0);
  }
  const std::optional<int> status = program.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(describe(*status), GetParam().status);
  const test::Unzstd read = test::unzstd(test::file_bytes(path_));
  EXPECT_TRUE(read.complete);
  const test::RecordedLines lines = read_back();
  EXPECT_FALSE(lines.cut);
  ASSERT_GE(lines.lines.size(), 2U);
  EXPECT_EQ(lines.lines[0].kind, "start");
  for (const test::RecordedLine& line : lines.lines) EXPECT_TRUE(line.parsed) << line.raw;
}

INSTANTIATE_TEST_SUITE_P(Endings, EndedRun,
                         testing::Values(Ending{"QuitKey", 0, "exit 0"},
                                         Ending{"Term", SIGTERM, "exit 143"},
                                         Ending{"Interrupt", SIGINT, "exit 130"},
                                         Ending{"HangUp", SIGHUP, "exit 129"}),
                         [](const testing::TestParamInfo<Ending>& p) { return p.param.name; });

// A file that may not grow past a limit (as a full disk): the recording stops,
// the screen says so and goes on, the file ends in a whole line, and once the
// terminal is given back a line on stderr says where and why.
TEST_F(RecordingProgram, AFullDiskStopsTheRecordingNotTheScreen) {
  use_file(".jsonl");
  constexpr rlim_t kLimit = 256 * 1024;  // some seconds of this feed
  PtyProgram program(command(), [] {
    const rlimit limit{kLimit, kLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  ASSERT_TRUE(program.read_until("REC stopped", 0, std::chrono::seconds(30)));
  // Still drawing: the help box opens and closes.
  const std::size_t before = program.seen();
  program.type("?");
  ASSERT_TRUE(program.read_until("choose a view", before));
  program.type("q");  // closes the box
  program.type("q");
  const std::optional<std::size_t> left = program.read_until("\x1b[?1049l");
  ASSERT_TRUE(left);
  ASSERT_TRUE(program.read_until("tapewatch: recording to " + path_ + " stopped at ", *left));
  ASSERT_TRUE(program.read_until(": File too large\r\n", *left));
  const std::optional<int> status = program.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(describe(*status), "exit 0");

  const std::string bytes = test::file_bytes(path_);
  EXPECT_LE(bytes.size(), kLimit);
  EXPECT_GT(bytes.size(), kLimit / 2);
  const test::RecordedLines lines = read_back();
  EXPECT_FALSE(lines.cut) << "a failed write is taken back whole";
  for (const test::RecordedLine& line : lines.lines) EXPECT_TRUE(line.parsed) << line.raw;
}

// The program's own recording served again by the simulator: the program
// watching that replay prints what its own replay of the file prints at the end.
TEST_F(RecordingProgram, ServedAgainByTheSimulatorPrintsWhatItsReplayPrints) {
  use_file(".jsonl.zst");
  {
    PtyProgram program(command());
    ASSERT_TRUE(program.read_until(" REC "));
    std::this_thread::sleep_for(1500ms);  // the snapshot, an after-hours list, updates
    program.type("q");
    ASSERT_TRUE(program.wait_exit());
  }
  sim::SimOptions replaying;
  replaying.replay = sim::ReplayOptions{path_, 0.0, false};  // all of it at once
  sim::Simulator replay(replaying);
  const auto print = [](std::vector<std::string> source) {
    source.insert(source.begin(), TAPEWATCH_BINARY);
    for (const char* word : {"--print", "all", "--format", "csv"}) source.emplace_back(word);
    return test::run_to_end(std::move(source));
  };
  const test::FinishedRun served = print({"--url", replay.url()});
  const test::FinishedRun replayed =
      print({"--replay", path_, "--at", iso_time(std::chrono::system_clock::now() + 1min)});
  EXPECT_EQ(served.status, 0) << served.err;
  EXPECT_EQ(replayed.status, 0) << replayed.err;
  EXPECT_EQ(std::count(served.out.begin(), served.out.end(), '\n'), 51) << "a header, 50 rows";
  EXPECT_EQ(served.out, replayed.out);
}

}  // namespace
}  // namespace tapewatch
