#pragma once

// The real binary in a real terminal: tmux on a private socket runs it, keys go in
// with send-keys, the screen comes out of capture-pane. Every wait polls with a
// bounded deadline, and the tmux server is killed after each test. Test targets
// define TAPEWATCH_BINARY as the binary to run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tapewatch::test {

using namespace std::chrono_literals;

// Runs a shell command, returning what it printed on standard output.
inline std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buf;
  while (std::size_t n = fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
  pclose(pipe);
  return out;
}

inline std::vector<std::string> split_lines(const std::string& text) {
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

class TmuxTest : public testing::Test {
 protected:
  void TearDown() override { run(tmux("kill-server") + " 2>/dev/null"); }

  std::string tmux(const std::string& args) const {
    return "tmux -L " + socket_ + " -f /dev/null " + args;
  }

  // Starts the binary in a new window of the given size. After it ends, the shell
  // prints its exit status and the terminal settings, then waits.
  void start(int width = 100, int height = 30, const std::string& arguments = "",
             const std::string& binary = TAPEWATCH_BINARY) {
    const std::string script =
        "env -u NO_COLOR " + binary + " " + arguments + "; echo EXIT=$?; stty -a; sleep 60";
    run(tmux("new-session -d -x " + std::to_string(width) + " -y " + std::to_string(height) + " '" +
             script + "'"));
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
  // Polls a pane flag until it reads `value`; fails the test after the deadline.
  bool wait_for_flag(const char* name, const std::string& value) {
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    std::string last;
    while (std::chrono::steady_clock::now() < deadline) {
      last = pane_flag(name);
      if (last == value + "\n") return true;
      std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << name << " stayed " << last;
    return false;
  }
  // The program's process id: the pane's shell runs it as its one child.
  std::string program_pid() const {
    std::string pid = run("pgrep -P " + pane_flag("pane_pid"));
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
    return pid;
  }
  std::string line(int row) const {
    const std::vector<std::string> lines = split_lines(screen());
    return row < static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(row)] : "";
  }

  // One server per test: a new one on a socket whose old server is still going
  // away would fail to start.
  static inline int tests_run_ = 0;
  std::string socket_ =
      "tapewatch-e2e-" + std::to_string(getpid()) + "-" + std::to_string(tests_run_++);
};

}  // namespace tapewatch::test
