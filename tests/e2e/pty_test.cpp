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

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kEnterAlternateScreen = "\x1b[?1049h";
constexpr std::string_view kLeaveAlternateScreen = "\x1b[?1049l";
const std::vector<std::string> kProgram = {TAPEWATCH_BINARY, "--url",
                                           "ws://127.0.0.1:1/api/ws/scanner"};

class PtyProgram {
 public:
  // Runs `args` on a new 100x30 pty as a session leader.
  explicit PtyProgram(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 30;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~PtyProgram() {
    close_master();  // a hang-up for whatever still runs on the terminal
    if (pid_ > 0 && !status_) {
      kill(-pid_, SIGKILL);  // its process group: a shell and the children it shares it with
      waitpid(pid_, nullptr, 0);
    }
  }
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  bool started() const { return pid_ > 0 && master_ >= 0; }
  pid_t pid() const { return pid_; }

  // Reads the master until what it sent from `from` on holds `text`, for at most
  // `limit`; the position after it, if it came.
  std::optional<std::size_t> read_until(std::string_view text, std::size_t from = 0,
                                        std::chrono::seconds limit = 15s) {
    const auto deadline = Clock::now() + limit;
    while (true) {
      const std::size_t at = seen_.find(text, from);
      if (at != std::string::npos) return at + text.size();
      if (Clock::now() > deadline) {
        ADD_FAILURE() << "never came: " << testing::PrintToString(std::string(text));
        return std::nullopt;
      }
      pollfd fd{master_, POLLIN, 0};
      if (poll(&fd, 1, 100) <= 0) continue;
      std::array<char, 65536> buf;
      const ssize_t n = ::read(master_, buf.data(), buf.size());
      if (n <= 0) {
        ADD_FAILURE() << "the terminal closed before " << testing::PrintToString(std::string(text));
        return std::nullopt;
      }
      seen_.append(buf.data(), static_cast<std::size_t>(n));
    }
  }
  std::size_t seen() const { return seen_.size(); }
  const std::string& seen_text() const { return seen_; }

  void type(std::string_view bytes) const {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // The terminal window goes away.
  void close_master() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

  // The process's state letter in /proc: 'T' while stopped.
  char state() const {
    std::ifstream file("/proc/" + std::to_string(pid_) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    const std::size_t name_end = stat.rfind(") ");
    return name_end == std::string::npos ? '?' : stat[name_end + 2];
  }

  // The status it ended with, waiting up to `limit`.
  std::optional<int> wait_exit(std::chrono::seconds limit = 15s) {
    const bool ended = tapewatch::test::eventually(
        [this] {
          int status = 0;
          if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
          status_ = status;
          return true;
        },
        limit);
    if (!ended) return std::nullopt;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  std::string seen_;
  std::optional<int> status_;
};

std::string describe(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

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
