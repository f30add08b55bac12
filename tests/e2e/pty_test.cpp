// The real binary on a pseudo-terminal of its own, started the way a terminal
// window or ssh starts it: as the leader of a new session whose controlling
// terminal the pty is, so its process group is orphaned. Or as the child of a
// shell in that session. The feed points at a port that refuses at once, so no
// server is needed and nothing waits on the network.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/eventually.hpp"
#include "support/pty_program.hpp"

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kEnterAlternateScreen = "\x1b[?1049h";
constexpr std::string_view kLeaveAlternateScreen = "\x1b[?1049l";
const std::vector<std::string> kProgram = {TAPEWATCH_BINARY, "--url",
                                           "ws://127.0.0.1:1/api/ws/scanner"};

using tapewatch::test::describe;
using tapewatch::test::PtyProgram;

// As the leader of its session nobody could continue a stopped program, so the
// kernel discards the stop and control-Z gives the terminal back and at once
// takes it again, instead of freezing the window for good.
TEST(PtySessionLeader, ControlZCarriesOnWhereNobodyCouldContinueIt) {
  PtyProgram program(kProgram);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.read_until("Disconnected"));
  const std::size_t before = program.seen();
  program.type("\x1a");
  const std::optional<std::size_t> left = program.read_until(kLeaveAlternateScreen, before);
  ASSERT_TRUE(left);
  const std::optional<std::size_t> back = program.read_until(kEnterAlternateScreen, *left);
  ASSERT_TRUE(back) << "still stopped: state " << program.state();
  ASSERT_TRUE(program.read_until("Disconnected", *back));  // the frame drawn whole again
  EXPECT_NE(program.state(), 'T');
  program.type("q");
  const std::optional<int> status = program.wait_exit();
  ASSERT_TRUE(status) << "state " << program.state();
  EXPECT_EQ(describe(*status), "exit 0");
}

// The one child of `parent`, from /proc.
pid_t child_of(pid_t parent) {
  std::ifstream file("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                     "/children");
  pid_t child = -1;
  file >> child;
  return child;
}

// Whether `signo` waits to be delivered to the process `pid`.
bool pending(pid_t pid, int signo) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(file, line)) {
    if (line.rfind("ShdPnd:", 0) == 0)
      return (std::stoull(line.substr(7), nullptr, 16) >> (signo - 1) & 1) != 0;
  }
  return false;
}

// Under a shell with job control the program is in a process group of its own,
// which is not orphaned: a stop request stops it, and fg resumes it. Stop requests
// that come together are answered by one stop, not one after each fg.
TEST(PtyJobControl, StopRequestsThatComeTogetherStopOnce) {
  std::vector<std::string> args = {
      "/bin/sh", "-c", "set -m; \"$@\"; echo STOPPED=$?; read line; fg; echo EXIT=$?", "sh"};
  args.insert(args.end(), kProgram.begin(), kProgram.end());
  PtyProgram shell(args);
  ASSERT_TRUE(shell.started());
  ASSERT_TRUE(shell.read_until("Disconnected"));
  const pid_t pid = child_of(shell.pid());
  ASSERT_GT(pid, 0);
  // Two signals of one kind sent together merge into one: the second goes once the
  // first has reached the program's handler, so both wait for the main loop.
  kill(pid, SIGTSTP);
  ASSERT_TRUE(tapewatch::test::eventually([pid] { return !pending(pid, SIGTSTP); }));
  kill(pid, SIGTSTP);
  const std::optional<std::size_t> stopped = shell.read_until("STOPPED=");
  ASSERT_TRUE(stopped);
  EXPECT_NE(shell.seen_text().rfind(kLeaveAlternateScreen), std::string::npos);
  shell.type("\r");  // fg
  const std::optional<std::size_t> back = shell.read_until(kEnterAlternateScreen, *stopped);
  ASSERT_TRUE(back);
  ASSERT_TRUE(shell.read_until("Disconnected", *back));
  shell.type("q");
  const std::optional<std::size_t> ended = shell.read_until("EXIT=0", *back);
  ASSERT_TRUE(ended);
  // The terminal given back once since fg: at the quit, not at a second stop.
  const std::string since_fg = shell.seen_text().substr(*back, *ended - *back);
  EXPECT_EQ(since_fg.find(kLeaveAlternateScreen), since_fg.rfind(kLeaveAlternateScreen));
  const std::optional<int> status = shell.wait_exit();
  ASSERT_TRUE(status) << "state " << shell.state();
  EXPECT_EQ(describe(*status), "exit 0");
}

struct HangUp {
  const char* name;
  std::vector<std::string> args;
  friend void PrintTo(const HangUp& h, std::ostream* os) { *os << h.name; }
};

// The shell ignores SIGHUP, so it outlives the hang-up and the program, which is
// not the session leader, never gets a SIGHUP from anyone: only the failing reads
// and writes tell it. The shell exits with the program's status.
std::vector<std::string> under_shell_ignoring_hup() {
  std::vector<std::string> args = {"/bin/sh", "-c", "trap '' HUP; \"$@\"; exit $?", "sh"};
  args.insert(args.end(), kProgram.begin(), kProgram.end());
  return args;
}

class ClosedTerminal : public testing::TestWithParam<HangUp> {};

// The terminal window closed: the program ends as a hang-up does, with 129, not
// with an error about reading input.
TEST_P(ClosedTerminal, EndsWith129) {
  PtyProgram program(GetParam().args);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.read_until("Disconnected"));
  program.close_master();
  const std::optional<int> status = program.wait_exit();
  ASSERT_TRUE(status) << "still running: state " << program.state();
  EXPECT_EQ(describe(*status), "exit 129");
}

INSTANTIATE_TEST_SUITE_P(Pty, ClosedTerminal,
                         testing::Values(HangUp{"SessionLeader", kProgram},
                                         HangUp{"ChildOfShellIgnoringHup",
                                                under_shell_ignoring_hup()}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
