#include "term/signals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <utility>
#include <vector>

namespace tapewatch::term {

namespace {

constexpr std::array kCaught = {SIGTERM, SIGHUP, SIGINT, SIGTSTP, SIGCONT};
std::array<struct sigaction, kCaught.size()> previous_actions;
// Written by the handler; a plain int is what a handler may read safely.
volatile sig_atomic_t write_fd = -1;

void on_signal(int signo) {
  const int saved_errno = errno;
  const unsigned char byte = static_cast<unsigned char>(signo);
  // A full pipe drops the byte: hundreds of signals are already waiting.
  (void)!::write(write_fd, &byte, 1);
  errno = saved_errno;
}

std::error_code last_error() { return {errno, std::system_category()}; }

}  // namespace

std::error_code SignalPipe::install() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return last_error();
  read_fd_ = fds[0];
  write_fd = fds[1];
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kCaught.size(); ++i) {
    if (sigaction(kCaught[i], &action, &previous_actions[i]) != 0) return last_error();
  }
  installed_ = true;
  return {};
}

void SignalPipe::read_pipe(std::vector<int>& into) const {
  std::array<unsigned char, 64> buf;
  ssize_t n = 0;
  while (read_fd_ >= 0 && (n = ::read(read_fd_, buf.data(), buf.size())) > 0) {
    into.insert(into.end(), buf.begin(), buf.begin() + n);
  }
}

std::vector<int> SignalPipe::take() {
  std::vector<int> caught = std::move(kept_);
  kept_.clear();
  read_pipe(caught);
  return caught;
}

std::error_code SignalPipe::stop() {
  // Not SIGSTOP: that one stops even an orphaned group, and for good.
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  sigemptyset(&by_default.sa_mask);
  struct sigaction ours {};
  if (sigaction(SIGTSTP, &by_default, &ours) != 0) return last_error();
  // From here on a stop request stops the process itself instead of leaving a
  // byte; those already left are answered by the stop below.
  read_pipe(kept_);
  std::erase(kept_, SIGTSTP);
  raise(SIGTSTP);
  if (sigaction(SIGTSTP, &ours, nullptr) != 0) return last_error();
  return {};
}

SignalPipe::~SignalPipe() {
  if (installed_) {
    for (std::size_t i = 0; i < kCaught.size(); ++i)
      sigaction(kCaught[i], &previous_actions[i], nullptr);
  }
  if (write_fd >= 0) close(write_fd);
  write_fd = -1;
  if (read_fd_ >= 0) close(read_fd_);
}

}  // namespace tapewatch::term
