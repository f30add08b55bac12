// The real binary replaying a recording in tmux: the clock badge, the keys that
// pause, change the speed and jump, the end of the recording, and what was
// skipped, said once the terminal is given back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <string>

#include "support/feed_texts.hpp"
#include "support/recordings.hpp"
#include "support/tmux.hpp"

namespace {

using namespace std::chrono_literals;
using namespace tapewatch::test;

// Ten minutes from 14:00:00 UTC; the row CLK's price is the second it was sent.
std::string write_recording() {
  std::string lines = start_line(0) + attempt_line(0) + connected_line(1) +
                      msg_line(2, message("snapshot", minimal_row("CLK")));
  for (int s = 3; s < 600; ++s) {
    lines += msg_line(s, R"({"type":"update","symbols":[{"sym":"CLK","last":)" + std::to_string(s) +
                             R"(,"vol":100,"hod":2,"hodc":1,"dvol":150,"tc":7,"vpm":3}]})");
  }
  lines += "not a line\n";
  const std::string path =
      testing::TempDir() + "replay_screen_" + std::to_string(getpid()) + ".jsonl.zst";
  write_file(path, zstd_frame(lines));
  return path;
}

class ReplayScreen : public TmuxTest {
 protected:
  void start_replay(const std::string& speed) {
    path_ = write_recording();
    start(100, 30, "--replay " + path_ + " --speed " + speed,
          std::string("TZ=UTC ") + TAPEWATCH_BINARY);
  }
  void TearDown() override {
    TmuxTest::TearDown();
    std::remove(path_.c_str());
  }

  // The badge's clock, "14:00:05", from the top border.
  std::string badge_clock() {
    std::smatch found;
    const std::string top = line(0);
    return std::regex_search(top, found, std::regex("(1[0-9]:[0-9]{2}:[0-9]{2})")) ? found[1].str()
                                                                                   : "";
  }

  std::string path_;
};

TEST_F(ReplayScreen, KeysPauseChangeSpeedAndJump) {
  start_replay("1");
  ASSERT_TRUE(wait_for_text(" ▶ 14:00:0"));
  EXPECT_NE(line(0).find(" ×1 ┐"), std::string::npos) << line(0);
  EXPECT_EQ(line(0).rfind("┌ quillfern Scanner ─", 0), 0U) << line(0);
  // The clock moves on its own.
  ASSERT_TRUE(wait_for_text(" ▶ 14:00:03 ×1 "));

  keys("Space");
  ASSERT_TRUE(wait_for_text(" paused ┐"));
  const std::string paused_at = badge_clock();
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(badge_clock(), paused_at);
  EXPECT_NE(line(0).find(" ❚❚ " + paused_at + " paused "), std::string::npos) << line(0);

  // A minute on, paused still: the row shows the price sent at that second.
  keys("]");
  const int second = std::stoi(paused_at.substr(6)) + 60;
  const std::string later =
      "14:01:" + std::string(second - 60 < 10 ? "0" : "") + std::to_string(second - 60);
  ASSERT_TRUE(wait_for_text(" ❚❚ " + later + " paused "));
  ASSERT_TRUE(wait_for_text(" " + std::to_string(second) + ".00 "));

  // Two minutes back from 14:01 is before the start: the start it is.
  keys("[ [");
  ASSERT_TRUE(wait_for_text(" ❚❚ 14:00:00 paused "));
  EXPECT_NE(screen().find("0/0"), std::string::npos);  // no rows at the first moment

  keys("Space + +");
  ASSERT_TRUE(wait_for_text(" ×4 ┐"));
  keys("- - -");
  ASSERT_TRUE(wait_for_text(" ×0.5 ┐"));

  // Search mode types the same characters.
  keys("/ + ] Space");
  ASSERT_TRUE(wait_for_text("+] "));
  EXPECT_NE(line(0).find(" ×0.5 ┐"), std::string::npos) << line(0);
  keys("Escape");
  ASSERT_TRUE(wait_for_text(" 1/1 "));
  keys("?");
  ASSERT_TRUE(wait_for_text("a minute on or back"));
  keys("x i");
  ASSERT_TRUE(wait_for_text("a recording by version 0.1.0"));
  keys("x q");
  ASSERT_TRUE(wait_for_text("EXIT=0"));
}

TEST_F(ReplayScreen, StaysAtTheEndAndSaysWhatWasSkipped) {
  start_replay("0");
  ASSERT_TRUE(wait_for_text(" ■ 14:09:59 end of recording ┐"));
  EXPECT_NE(screen().find("CLK      599.00"), std::string::npos) << screen();
  // Paused, a jump back stays where it lands.
  keys("Space [");
  ASSERT_TRUE(wait_for_text(" ❚❚ 14:08:59 paused ┐"));
  ASSERT_TRUE(wait_for_text("CLK      539.00"));
  keys("Space");
  ASSERT_TRUE(wait_for_text(" ■ 14:09:59 end of recording ┐"));  // as fast as it goes
  EXPECT_NE(screen().find("CLK      599.00"), std::string::npos) << screen();
  keys("q");
  ASSERT_TRUE(wait_for_text("EXIT=0"));
  EXPECT_NE(screen().find("tapewatch: replay skipped 1 line that could not be read\nEXIT=0"),
            std::string::npos)
      << screen();
}

}  // namespace
