// The real binary on a pseudo-terminal, with the test playing the terminal: it
// answers the start-up question about the background colour with a light colour,
// a dark one, not at all, or too late, and reads which colours the first frame uses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kQuestions = "\x1b]11;?\x1b\\\x1b[c";
constexpr std::string_view kFrameEnd = "\x1b[?2026l";
// The selected tab as each theme sends it: black on white, or white on black.
constexpr std::string_view kDarkTab = "30;107m[1:Volume]";
constexpr std::string_view kLightTab = "97;40m[1:Volume]";
constexpr std::string_view kLightReply = "\x1b]11;rgb:ffff/ffff/ffff\x1b\\";
constexpr std::string_view kAttributes = "\x1b[?62;22c";

// tapewatch on a pty of 120 x 36, against a service that is never there.
class PtyProgram {
 public:
  explicit PtyProgram(std::vector<std::string> extra_args, bool no_color = false) {
    std::vector<std::string> args{TAPEWATCH_BINARY, "--url", "ws://127.0.0.1:1/x"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    std::vector<std::string> env{"TERM=xterm-256color", "LANG=C.UTF-8"};
    if (no_color) env.emplace_back("NO_COLOR=1");
    for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    winsize size{};
    size.ws_col = 120;
    size.ws_row = 36;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
  }
  ~PtyProgram() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  bool started() const { return pid_ > 0 && master_ >= 0; }

  // Reads the program's output until `text` has appeared after `from`; its position.
  std::optional<std::size_t> wait_for(std::string_view text, std::size_t from = 0,
                                      Clock::duration limit = 20s) {
    const auto deadline = Clock::now() + limit;
    while (true) {
      const std::size_t at = out_.find(text, from);
      if (at != std::string::npos) return at;
      if (Clock::now() > deadline || !read_some(deadline)) return std::nullopt;
    }
  }

  // Whatever the program writes within `span`.
  void read_for(Clock::duration span) {
    const auto until = Clock::now() + span;
    while (Clock::now() < until && read_some(until)) {
    }
  }

  void send(std::string_view bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // The exit status once the program has ended, reading its output meanwhile.
  std::optional<int> exit_status(Clock::duration limit = 20s) {
    const auto deadline = Clock::now() + limit;
    while (!status_ && Clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      } else {
        read_some(Clock::now() + 50ms);
      }
    }
    return status_;
  }

  const std::string& output() const { return out_; }

 private:
  // False when the wait ended with nothing read.
  bool read_some(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    out_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  std::string out_;
  std::optional<int> status_;
};

// The first frame, once the program has asked its question and been answered with
// `answer` (nothing: no answer at all).
struct Answer {
  const char* name;
  std::string answer;
  std::string_view expected_tab;
  friend void PrintTo(const Answer& c, std::ostream* os) { *os << c.name; }
};

class ThemeAnswer : public testing::TestWithParam<Answer> {};

TEST_P(ThemeAnswer, FirstFrameUsesTheColoursOfTheBackground) {
  const Answer& c = GetParam();
  PtyProgram program({});
  ASSERT_TRUE(program.started());
  const auto asked = program.wait_for(kQuestions);
  ASSERT_TRUE(asked) << testing::PrintToString(program.output());
  program.send(c.answer);
  const auto frame_end = program.wait_for(kFrameEnd, *asked);
  ASSERT_TRUE(frame_end) << testing::PrintToString(program.output());
  const std::string first_frame = program.output().substr(0, *frame_end);
  EXPECT_NE(first_frame.find(c.expected_tab), std::string::npos)
      << testing::PrintToString(first_frame);
  // The light theme sends no dark row tint and no white text on its own.
  if (c.expected_tab == kLightTab) {
    EXPECT_EQ(first_frame.find(kDarkTab), std::string::npos);
  }
  program.send("q");
  EXPECT_EQ(program.exit_status(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Pty, ThemeAnswer,
    testing::Values(
        Answer{"LightBackground", std::string(kLightReply) + std::string(kAttributes), kLightTab},
        Answer{"LightBackgroundBel", "\x1b]11;rgb:fdfd/f6f6/e3e3\x07\x1b[?1;2c", kLightTab},
        Answer{"DarkBackground", "\x1b]11;rgb:0000/0000/0000\x1b\\\x1b[?62c", kDarkTab},
        // Only the device attributes: the question is over at once, and a colour
        // that follows them is an answer nobody waits for any more.
        Answer{"NoBackgroundAnswer", std::string(kAttributes) + std::string(kLightReply),
               kDarkTab}),
    [](const testing::TestParamInfo<Answer>& p) { return p.param.name; });

// A terminal that answers nothing gets a dark frame after the wait; answers that
// come after it are swallowed, never keys: the "2" of the colour does not switch
// the view and nothing of it quits.
TEST(ThemePty, LateAnswerIsNeitherThemeNorKeys) {
  PtyProgram program({});
  ASSERT_TRUE(program.started());
  const auto asked = program.wait_for(kQuestions);
  ASSERT_TRUE(asked) << testing::PrintToString(program.output());
  const auto frame_end = program.wait_for(kFrameEnd, *asked);
  ASSERT_TRUE(frame_end) << testing::PrintToString(program.output());
  EXPECT_NE(program.output().find(kDarkTab), std::string::npos);

  program.send("\x1b]11;rgb:f2f2/f2f2/f2f2\x1b\\");
  program.send(kAttributes);
  // A key after them shows that they were read: view 3 is selected, still dark.
  program.send("3");
  const auto third = program.wait_for("30;107m[3:Losers]", *frame_end);
  ASSERT_TRUE(third) << testing::PrintToString(program.output().substr(*frame_end));
  const std::string after = program.output().substr(*frame_end);
  EXPECT_EQ(after.find("[2:Gainers]"), std::string::npos) << testing::PrintToString(after);
  EXPECT_EQ(after.find("97;40m"), std::string::npos) << testing::PrintToString(after);
  program.send("q");
  EXPECT_EQ(program.exit_status(), 0);
}

// A key typed while the program waits for the answer is not lost: it is handled
// once the answer is in, in the light theme.
TEST(ThemePty, KeyTypedBeforeTheAnswerIsKept) {
  PtyProgram program({});
  ASSERT_TRUE(program.started());
  const auto asked = program.wait_for(kQuestions);
  ASSERT_TRUE(asked) << testing::PrintToString(program.output());
  program.send("3");
  program.send(std::string(kLightReply) + std::string(kAttributes));
  const auto third = program.wait_for("97;40m[3:Losers]", *asked);
  EXPECT_TRUE(third) << testing::PrintToString(program.output());
  program.send("q");
  EXPECT_EQ(program.exit_status(), 0);
}

// Nothing to ask when the theme is given or colours are off.
struct Forced {
  const char* name;
  std::vector<std::string> args;
  bool no_color;
  std::string_view expected_tab;
  friend void PrintTo(const Forced& c, std::ostream* os) { *os << c.name; }
};

class ThemeForced : public testing::TestWithParam<Forced> {};

TEST_P(ThemeForced, FirstFrameWithoutAsking) {
  const Forced& c = GetParam();
  PtyProgram program(c.args, c.no_color);
  ASSERT_TRUE(program.started());
  const auto frame_end = program.wait_for(kFrameEnd);
  ASSERT_TRUE(frame_end) << testing::PrintToString(program.output());
  const std::string first_frame = program.output().substr(0, *frame_end);
  EXPECT_EQ(first_frame.find("\x1b]11;?"), std::string::npos);
  EXPECT_EQ(first_frame.find("\x1b[c"), std::string::npos);
  EXPECT_NE(first_frame.find(c.expected_tab), std::string::npos)
      << testing::PrintToString(first_frame);
  program.send("q");
  EXPECT_EQ(program.exit_status(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Pty, ThemeForced,
    testing::Values(Forced{"Light", {"--theme", "light"}, false, kLightTab},
                    Forced{"Dark", {"--theme=dark"}, false, kDarkTab},
                    // NO_COLOR wins over a light theme: bold only.
                    Forced{"NoColorOverLight", {"--theme", "light"}, true, "\x1b[1m[1:Volume]"},
                    Forced{"NoColorAuto", {}, true, "\x1b[1m[1:Volume]"}),
    [](const testing::TestParamInfo<Forced>& p) { return p.param.name; });

}  // namespace
