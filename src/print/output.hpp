#pragma once

#include <cstddef>
#include <string>

namespace tapewatch {

// Buffered output to a file descriptor (standard output: a pipe, a file, a
// terminal), written with write(2) so that a reader that went away shows as
// EPIPE rather than a signal. Writers append to buffer() and call flush() as they
// go; once the output has stopped, nothing more is written.
class FdOutput {
 public:
  explicit FdOutput(int fd) : fd_(fd) {}

  std::string& buffer() { return buffer_; }

  // Writes the buffer out once it holds at least `at_least` bytes; all of it by
  // default.
  void flush(std::size_t at_least = 0);

  // The reader closed its end (`| head -3`): not a failure, just the end.
  bool reader_gone() const { return reader_gone_; }
  // The errno of a failed write (a full disk, say); 0 while none failed.
  int error() const { return error_; }
  bool stopped() const { return reader_gone_ || error_ != 0; }

  // How much the writers gather before writing: few system calls for a large view.
  static constexpr std::size_t kChunk = 64 * 1024;

 private:
  int fd_;
  std::string buffer_;
  bool reader_gone_ = false;
  int error_ = 0;
};

}  // namespace tapewatch
