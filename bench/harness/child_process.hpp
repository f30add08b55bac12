#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tapewatch::bench {

using Clock = std::chrono::steady_clock;

inline std::vector<char*> argv_of(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

// A child whose standard output we read through a pipe.
struct PipedChild {
  pid_t pid = -1;
  int out = -1;
};

inline PipedChild start_piped(std::vector<std::string> args) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    std::vector<char*> argv = argv_of(args);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  return {pid, fds[0]};
}

// A child on the slave side of a new pseudo-terminal of the given size.
struct PtyChild {
  pid_t pid = -1;
  int master = -1;
};

inline PtyChild start_in_pty(std::vector<std::string> args, unsigned short columns,
                             unsigned short rows) {
  winsize size{};
  size.ws_col = columns;
  size.ws_row = rows;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    std::vector<char*> argv = argv_of(args);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return {pid, master};
}

// Reads what `fd` has within `wait`, appending it to `into`; false at end of file.
inline bool read_some(int fd, std::string& into, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return true;
  char chunk[65536];
  const ssize_t n = read(fd, chunk, sizeof chunk);
  if (n <= 0) return false;
  into.append(chunk, static_cast<std::size_t>(n));
  return true;
}

// Reads `fd` until its text contains `wanted` or `limit` passes.
inline bool read_until(int fd, std::string& text, const std::string& wanted,
                       std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (text.find(wanted) == std::string::npos) {
    if (Clock::now() > deadline || !read_some(fd, text, std::chrono::milliseconds(100)))
      return false;
  }
  return true;
}

// User plus system CPU time the whole process (all its threads) has used.
inline std::optional<double> cpu_seconds(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(name_end + 1));
  std::string field;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i < 14; ++i) fields >> field;
  unsigned long long utime = 0;
  unsigned long long stime = 0;
  if (!(fields >> utime >> stime)) return std::nullopt;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Waits up to `limit` for the child to end, then kills it. A child that never
// started (pid -1) is skipped: kill(-1) would reach every process we may signal.
inline void reap(pid_t pid, std::chrono::seconds limit) {
  if (pid <= 0) return;
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace tapewatch::bench
