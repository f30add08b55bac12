// The real binary in a real terminal: tmux on a private socket runs it, keys go in
// with send-keys, the screen comes out of capture-pane. Every wait polls with a
// bounded deadline, and the tmux server is killed after each test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Runs a shell command, returning what it printed on standard output.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buf;
  while (std::size_t n = fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
  pclose(pipe);
  return out;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

class Tmux : public testing::Test {
 protected:
  void TearDown() override { run(tmux("kill-server") + " 2>/dev/null"); }

  std::string tmux(const std::string& args) const {
    return "tmux -L " + socket_ + " -f /dev/null " + args;
  }

  // Starts the binary in a new window of the given size. After it ends, the shell
  // prints its exit status and the terminal settings, then waits.
  void start(int width = 100, int height = 30) {
    const std::string script = std::string("env -u NO_COLOR ") + TAPEWATCH_BINARY +
                               "; echo EXIT=$?; stty -a; sleep 60";
    run(tmux("new-session -d -x " + std::to_string(width) + " -y " + std::to_string(height) +
             " '" + script + "'"));
  }

  std::string screen(bool styles = false) const {
    return run(tmux(std::string("capture-pane -p") + (styles ? " -e" : "")));
  }
  std::string pane_flag(const char* name) const {
    return run(tmux(std::string("display-message -p '#{") + name + "}'"));
  }
  void keys(const std::string& args) const { run(tmux("send-keys " + args)); }

  // Polls the screen until `ready` holds; fails the test after the deadline.
  bool wait_for(const std::function<bool(const std::string&)>& ready, bool styles = false) {
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    std::string last;
    while (std::chrono::steady_clock::now() < deadline) {
      last = screen(styles);
      if (ready(last)) return true;
      std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "screen never got ready:\n" << last;
    return false;
  }
  bool wait_for_text(const std::string& text, bool styles = false) {
    return wait_for([&text](const std::string& s) { return s.find(text) != std::string::npos; },
                    styles);
  }
  std::string line(int row) const {
    const std::vector<std::string> lines = split_lines(screen());
    return row < static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(row)] : "";
  }

  // One server per test: a new one on a socket whose old server is still going
  // away would fail to start.
  static inline int tests_run_ = 0;
  std::string socket_ = "tapewatch-e2e-" + std::to_string(getpid()) + "-" + std::to_string(tests_run_++);
};

const std::string kBlankRow = "│" + std::string(98, ' ') + "│";

TEST_F(Tmux, FirstScreen) {
  start();
  ASSERT_TRUE(wait_for_text("0/0"));
  const std::vector<std::string> lines = split_lines(screen());
  ASSERT_GE(lines.size(), 30u);
  EXPECT_EQ(lines[0].rfind("┌ quillfern Scanner ─", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("│● Disconnected  │  0 symbols  │  ▲ 0  ▼ 0  ─ 0   ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("│Sectors:  no data   ", 0), 0u);
  EXPECT_EQ(lines[3].rfind("│$ Leaders:  no data   ", 0), 0u);
  EXPECT_EQ(lines[4].rfind("│HOD Breaks:  0 symbols   ", 0), 0u);
  EXPECT_NE(lines[5].find("─ v0.9.175 (0c5d9e13) ┘"), std::string::npos) << lines[5];
  EXPECT_EQ(lines[7].rfind("│[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] "
                           "[7:Vol/Min] [8:All] [9:AH]   ", 0), 0u) << lines[7];
  EXPECT_EQ(lines[8], kBlankRow);
  EXPECT_EQ(lines[9].rfind("│ Sym     Last     Chg%     Vol      RVol    Gap%     HOD      HOD#", 0), 0u);
  EXPECT_EQ(lines[10], kBlankRow);
  EXPECT_EQ(lines[28].rfind("│1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  0/0 ", 0), 0u);
  EXPECT_EQ(lines[29].rfind("└──", 0), 0u);
  // Styles as a terminal shows them: the red dot, the selected tab black on white.
  const std::string styled = screen(true);
  EXPECT_NE(styled.find("31m●"), std::string::npos);
  EXPECT_NE(styled.find("107m[1:Volume]"), std::string::npos) << styled;
  // Running: alternate screen, mouse reporting in SGR form, no cursor.
  EXPECT_EQ(pane_flag("alternate_on"), "1\n");
  EXPECT_EQ(pane_flag("mouse_any_flag"), "1\n");
  EXPECT_EQ(pane_flag("mouse_sgr_flag"), "1\n");
  EXPECT_EQ(pane_flag("cursor_flag"), "0\n");
}

TEST_F(Tmux, DigitsSwitchTabs) {
  start();
  ASSERT_TRUE(wait_for_text("0/0"));
  keys("9");
  ASSERT_TRUE(wait_for_text("46m[9:AH]", true));  // black on cyan
  EXPECT_EQ(line(9).rfind("│ Sym     Last     Chg%     Prev     Vol      $Vol   ", 0), 0u) << line(9);
  keys("1");
  ASSERT_TRUE(wait_for_text("107m[1:Volume]", true));
  EXPECT_EQ(line(9).rfind("│ Sym     Last     Chg%     Vol      RVol", 0), 0u) << line(9);
}

TEST_F(Tmux, SearchModeOnTheTabLine) {
  start(120, 30);
  ASSERT_TRUE(wait_for_text("0/0"));
  keys("/ a b");
  ASSERT_TRUE(wait_for_text("[9:AH]  Search: ab_"));
  keys("q 9");  // typed into the search, not quitting nor switching tabs
  ASSERT_TRUE(wait_for_text("Search: abq9_"));
  keys("BSpace Enter");
  ASSERT_TRUE(wait_for_text("[9:AH]  Filter: abq "));
  keys("Escape");
  ASSERT_TRUE(wait_for([](const std::string& s) { return s.find("Filter:") == std::string::npos; }));
  EXPECT_EQ(pane_flag("pane_dead"), "0\n");
}

TEST_F(Tmux, MouseAndPasteChangeNothing) {
  start();
  ASSERT_TRUE(wait_for_text("0/0"));
  const std::string before = screen(true);
  // A click, a move and a paste holding digits and q, written as the terminal would.
  keys("-l '\x1b[<0;10;5M\x1b[<0;10;5m\x1b[<35;40;9M\x1b[200~9q\x1b[201~'");
  keys("-l 5");  // a key after them still works: the view changes to 5:Active
  ASSERT_TRUE(wait_for_text("107m[5:Active]", true));
  const std::string after = screen(true);
  EXPECT_NE(before, after);
  EXPECT_EQ(after.find("[9:AH]\x1b[0m  "), std::string::npos);
  EXPECT_EQ(pane_flag("pane_dead"), "0\n");
  EXPECT_EQ(after.find("EXIT="), std::string::npos);
}

TEST_F(Tmux, QuitRestoresTheTerminal) {
  start();
  ASSERT_TRUE(wait_for_text("0/0"));
  keys("q");
  ASSERT_TRUE(wait_for_text("EXIT=0"));
  const std::string text = screen();
  EXPECT_EQ(text.find("quillfern"), std::string::npos);  // back on the normal screen
  // Echo and line editing are back.
  EXPECT_NE(text.find(" icanon "), std::string::npos) << text;
  EXPECT_NE(text.find(" echo "), std::string::npos) << text;
  EXPECT_EQ(text.find("-icanon"), std::string::npos);
  EXPECT_EQ(pane_flag("alternate_on"), "0\n");
  EXPECT_EQ(pane_flag("mouse_any_flag"), "0\n");
  EXPECT_EQ(pane_flag("mouse_sgr_flag"), "0\n");
  EXPECT_EQ(pane_flag("mouse_standard_flag"), "0\n");
  EXPECT_EQ(pane_flag("cursor_flag"), "1\n");
}

TEST_F(Tmux, ControlCQuitsAndResizeRedraws) {
  start();
  ASSERT_TRUE(wait_for_text("0/0"));
  run(tmux("resize-window -x 60 -y 20"));
  std::string bottom = "└";
  for (int i = 0; i < 58; ++i) bottom += "─";
  bottom += "┘";
  // The next frame fills the new size: the table frame's bottom border on row 19.
  ASSERT_TRUE(wait_for([&bottom](const std::string& s) {
    const std::vector<std::string> lines = split_lines(s);
    return lines.size() >= 20 && lines[19] == bottom;
  }));
  EXPECT_EQ(line(18).rfind("│1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear│", 0), 0u)
      << line(18);
  keys("C-c");
  ASSERT_TRUE(wait_for_text("EXIT=0"));
}

}  // namespace
