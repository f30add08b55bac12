#pragma once

#include <system_error>
#include <vector>

namespace tapewatch::term {

// The signals that concern the terminal (SIGTERM, SIGHUP, SIGINT, SIGTSTP and
// SIGCONT), caught and turned into bytes on a pipe: the handler only writes the
// signal's number, and the main loop does the work between frames. One at a time
// per process; the previous handlers come back when it ends.
class SignalPipe {
 public:
  SignalPipe() = default;
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;
  ~SignalPipe();

  std::error_code install();
  // The signals caught since the last call, oldest first.
  std::vector<int> take();

  // Stops the whole process as SIGTSTP's default action does, and returns once it
  // is continued. In an orphaned process group (started straight from a terminal
  // window or by ssh), where nobody could continue it, the kernel discards that
  // stop and this returns at once, so the program carries on instead of freezing
  // for good. Stop requests caught before it are answered by it and dropped; any
  // other signal caught stays for take().
  std::error_code stop();

 private:
  void read_pipe(std::vector<int>& into) const;

  int read_fd_ = -1;
  bool installed_ = false;
  std::vector<int> kept_;
};

}  // namespace tapewatch::term
