#pragma once

// A program on a pseudo-terminal of its own, started the way a terminal window
// or ssh starts it: as the leader of a new session whose controlling terminal
// the pty is. The test plays the terminal: it reads what the program draws and
// types keys. Test targets link util (forkpty).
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
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/eventually.hpp"

namespace tapewatch::test {

class PtyProgram {
  using Clock = std::chrono::steady_clock;

 public:
  // Runs `args` on a new 100x30 pty as a session leader; `in_child` runs in the
  // child just before it becomes the program (to set a limit, say).
  explicit PtyProgram(std::vector<std::string> args,
                      const std::function<void()>& in_child = nullptr) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 30;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (in_child) in_child();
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
                                        std::chrono::seconds limit = std::chrono::seconds(15)) {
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
  std::optional<int> wait_exit(std::chrono::seconds limit = std::chrono::seconds(15)) {
    const bool ended = eventually(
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

inline std::string describe(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

}  // namespace tapewatch::test
