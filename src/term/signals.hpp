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

 private:
  int read_fd_ = -1;
  bool installed_ = false;
};

}  // namespace tapewatch::term
