// The real binary in a real terminal: tmux on a private socket runs it, keys go in
// with send-keys, the screen comes out of capture-pane. Every wait polls with a
// bounded deadline, and the tmux server is killed after each test.
#include <gtest/gtest.h>

#include "support/tmux.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

using tapewatch::test::run;
using tapewatch::test::split_lines;
using Tmux = tapewatch::test::TmuxTest;

const std::string kBlankRow = "│" + std::string(98, ' ') + "│";

TEST_F(Tmux, FirstScreen) {
  start();
  ASSERT_TRUE(wait_for_text("0/0"));
  const std::vector<std::string> lines = split_lines(screen());
  ASSERT_GE(lines.size(), 30u);
  EXPECT_EQ(lines[0].rfind("┌ quillfern Scanner ─", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("│● Disconnected  │  0 symbols  │  ▲ 0  ▼ 0  ─ 0   ", 0), 0u)
      << lines[1];
  EXPECT_EQ(lines[2].rfind("│Sectors:  no data   ", 0), 0u);
  EXPECT_EQ(lines[3].rfind("│$ Leaders:  no data   ", 0), 0u);
  EXPECT_EQ(lines[4].rfind("│HOD Breaks:  0 symbols   ", 0), 0u);
  EXPECT_NE(lines[5].find("─ v0.9.175 (0c5d9e13) ┘"), std::string::npos) << lines[5];
  EXPECT_EQ(lines[7].rfind("│[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] "
                           "[7:Vol/Min] [8:All] [9:AH]   ",
                           0),
            0u)
      << lines[7];
  EXPECT_EQ(lines[8], kBlankRow);
  EXPECT_EQ(
      lines[9].rfind("│ Sym     Last     Chg%     Vol      RVol    Gap%     HOD      HOD#", 0), 0u);
  EXPECT_EQ(lines[10], kBlankRow);
  EXPECT_EQ(lines[28].rfind(
                "│1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  0/0 ", 0),
            0u);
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
  EXPECT_EQ(line(9).rfind("│ Sym     Last     Chg%     Prev     Vol      $Vol   ", 0), 0u)
      << line(9);
  keys("1");
  ASSERT_TRUE(wait_for_text("107m[1:Volume]", true));
  EXPECT_EQ(line(9).rfind("│ Sym     Last     Chg%     Vol      RVol", 0), 0u) << line(9);
}

// At 80 columns the table drops the blanks between columns and shows all ten whole.
TEST_F(Tmux, EightyColumnsShowEveryColumn) {
  start(80, 30);
  ASSERT_TRUE(wait_for_text("0/0"));
  EXPECT_EQ(line(9),
            "│ Sym    Last    Chg%    Vol     RVol   Gap%    HOD     HOD#   $Vol    VPM     │");
}

// ? opens the help box; the next key closes it and does nothing else, q included.
TEST_F(Tmux, HelpBoxOpensOnQuestionMarkAndAnyKeyClosesIt) {
  start(120, 30);  // room on the tab line for the search text
  ASSERT_TRUE(wait_for_text("0/0"));
  const std::string before = screen(true);
  keys("-l '?'");
  ASSERT_TRUE(wait_for_text("any key closes"));
  EXPECT_NE(screen().find("5:Active  all priced rows, most trades first"), std::string::npos);
  keys("-l q");
  ASSERT_TRUE(
      wait_for([](const std::string& s) { return s.find("any key closes") == std::string::npos; }));
  EXPECT_EQ(screen(true), before);  // not quit, nothing else changed
  keys("-l '/?'");                  // in search mode ? is typed
  ASSERT_TRUE(wait_for_text("Search: ?_"));
  keys("Escape");
  // Sent with the Esc, ? would make an Alt-? and be typed.
  ASSERT_TRUE(
      wait_for([](const std::string& s) { return s.find("Search:") == std::string::npos; }));
  keys("-l '?'");
  ASSERT_TRUE(wait_for_text("any key closes"));
  keys("C-c");  // still quits with the box open
  ASSERT_TRUE(wait_for_text("EXIT=0"));
}

// The connection box says why the feed does not connect, never shows the key,
// and its clock moves with no key pressed; any key closes it, and in search mode
// i is typed.
TEST_F(Tmux, ConnectionBoxSaysWhyAndItsClockMoves) {
  start(120, 30, "--url notaurl --api-key s3cret --protocol QUIC");  // room for the search
  ASSERT_TRUE(wait_for_text("0/0"));
  const std::string before = screen(true);
  keys("-l i");
  ASSERT_TRUE(wait_for_text("not a WebSocket URL: notaurl"));
  const std::string box = screen();
  EXPECT_NE(box.find("Transport  WebSocket"), std::string::npos) << box;
  EXPECT_NE(box.find("URL        notaurl?api_key=…"), std::string::npos) << box;
  EXPECT_NE(box.find("--protocol QUIC selects the WebSocket"), std::string::npos) << box;
  EXPECT_EQ(box.find("s3cret"), std::string::npos) << box;
  // Every 5 seconds an attempt: the count and the clocks move without input.
  ASSERT_TRUE(wait_for_text("Attempts   2"));
  ASSERT_TRUE(wait_for_text("Disconnected for 6 s"));
  keys("-l 3");  // closes only
  ASSERT_TRUE(
      wait_for([](const std::string& s) { return s.find("any key closes") == std::string::npos; }));
  EXPECT_EQ(screen(true), before);
  keys("-l /i");
  ASSERT_TRUE(wait_for_text("Search: i_"));
  EXPECT_EQ(screen().find("Transport"), std::string::npos);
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
  ASSERT_TRUE(
      wait_for([](const std::string& s) { return s.find("Filter:") == std::string::npos; }));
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

// A real paste: tmux brackets it only when the program asked for bracketed paste.
TEST_F(Tmux, PastedTextIsNotTakenAsKeys) {
  start(120, 30);
  ASSERT_TRUE(wait_for_text("0/0"));
  const std::string before = screen(true);
  run(tmux("set-buffer -- '9q/x'"));
  run(tmux("paste-buffer -p"));
  keys("-l 5");  // a key after the paste is still a key
  ASSERT_TRUE(wait_for_text("107m[5:Active]", true));
  const std::string after = screen(true);
  EXPECT_EQ(after.find("Search:"), std::string::npos);
  EXPECT_EQ(after.find("EXIT="), std::string::npos);
  // Only the tab line's selection moved: from 1:Volume to 5:Active, never to 9:AH.
  keys("-l 1");
  ASSERT_TRUE(wait_for_text("107m[1:Volume]", true));
  EXPECT_EQ(screen(true), before);
  // In search mode a paste joins the search text, and a key after it is typed too.
  keys("-l /");
  ASSERT_TRUE(wait_for_text("Search: _"));
  run(tmux("paste-buffer -p"));
  keys("-l a");
  ASSERT_TRUE(wait_for_text("Search: 9q/xa_"));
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
  // Bracketed paste is off: a paste echoes back without its markers.
  run(tmux("set-buffer -- pasted"));
  run(tmux("paste-buffer -p"));
  ASSERT_TRUE(wait_for_text("pasted"));
  EXPECT_EQ(screen().find("[200~"), std::string::npos) << screen();
}

// The terminal as the program found it: normal screen, no mouse reports, the
// cursor shown, echo and line editing on (the shell's stty -a after the exit).
class TmuxSignals : public Tmux {
 protected:
  void expect_given_back() {
    const std::string text = screen();
    EXPECT_EQ(text.find("quillfern"), std::string::npos);
    EXPECT_NE(text.find(" icanon "), std::string::npos) << text;
    EXPECT_NE(text.find(" echo "), std::string::npos) << text;
    EXPECT_EQ(pane_flag("alternate_on"), "0\n");
    EXPECT_EQ(pane_flag("mouse_any_flag"), "0\n");
    EXPECT_EQ(pane_flag("mouse_sgr_flag"), "0\n");
    EXPECT_EQ(pane_flag("cursor_flag"), "1\n");
  }

  // Runs the program as an interactive shell does, with job control: in a process
  // group of its own that the shell waits for. When it stops, the shell prints
  // STOPPED=148 and waits for Enter, then resumes it with fg.
  void start_under_job_control(int width, int height) {
    const std::string script = "set -m; env -u NO_COLOR " + std::string(TAPEWATCH_BINARY) +
                               "; echo STOPPED=$?; read line; fg; echo EXIT=$?; stty -a; sleep 60";
    run(tmux("new-session -d -x " + std::to_string(width) + " -y " + std::to_string(height) + " '" +
             script + "'"));
  }
};

struct EndingSignal {
  const char* name;
  int status;
  friend void PrintTo(const EndingSignal& s, std::ostream* os) { *os << s.name; }
};

class SignalFromOutside : public TmuxSignals, public testing::WithParamInterface<EndingSignal> {};

TEST_P(SignalFromOutside, GivesTheTerminalBackAndExitsWith128PlusItsNumber) {
  start();
  ASSERT_TRUE(wait_for_text("0/0"));
  const std::string pid = program_pid();
  ASSERT_FALSE(pid.empty());
  run(std::string("kill -") + GetParam().name + " " + pid);
  ASSERT_TRUE(wait_for_text("EXIT=" + std::to_string(GetParam().status)));
  expect_given_back();
}

INSTANTIATE_TEST_SUITE_P(Tmux, SignalFromOutside,
                         testing::Values(EndingSignal{"TERM", 143}, EndingSignal{"HUP", 129},
                                         EndingSignal{"INT", 130}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Stopped from outside and continued by the shell's job control: the terminal is
// given back while stopped, then taken again, the frame redrawn whole and keys
// read raw (q quits without Enter).
TEST_F(TmuxSignals, StopAndContinueFromOutside) {
  start_under_job_control(100, 30);
  ASSERT_TRUE(wait_for_text("0/0"));
  const std::string pid = program_pid();
  ASSERT_FALSE(pid.empty());
  run("kill -TSTP " + pid);
  ASSERT_TRUE(wait_for_text("STOPPED=148"));
  EXPECT_EQ(pane_flag("alternate_on"), "0\n");
  EXPECT_EQ(pane_flag("mouse_any_flag"), "0\n");
  EXPECT_EQ(pane_flag("cursor_flag"), "1\n");
  keys("Enter");  // fg
  ASSERT_TRUE(wait_for_flag("alternate_on", "1"));
  ASSERT_TRUE(wait_for_text("0/0"));
  EXPECT_EQ(line(0).rfind("┌ quillfern Scanner ─", 0), 0u) << line(0);
  EXPECT_EQ(pane_flag("mouse_any_flag"), "1\n");
  EXPECT_EQ(pane_flag("cursor_flag"), "0\n");
  keys("-l 9");
  ASSERT_TRUE(wait_for_text("[9:AH]  "));
  keys("-l q");
  ASSERT_TRUE(wait_for_text("EXIT=0"));
  expect_given_back();
}

// Control-Z suspends in normal mode; in search mode it is typed like other keys.
TEST_F(TmuxSignals, ControlZSuspendsInNormalMode) {
  start_under_job_control(120, 30);
  ASSERT_TRUE(wait_for_text("0/0"));
  keys("C-z");
  ASSERT_TRUE(wait_for_text("STOPPED=148"));
  EXPECT_EQ(pane_flag("alternate_on"), "0\n");
  EXPECT_EQ(pane_flag("cursor_flag"), "1\n");
  keys("Enter");  // fg
  ASSERT_TRUE(wait_for_text("0/0"));
  keys("/ C-z");
  ASSERT_TRUE(wait_for_text("Search: z_"));
  EXPECT_EQ(pane_flag("alternate_on"), "1\n");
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
