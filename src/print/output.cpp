/*
 * Drains the writers' gathered text to the descriptor, looping because one write may take only
 * part of it. A failure is remembered, and from then on each flush just empties the buffer.
 */
#include "print/output.hpp"

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace tapewatch {

void FdOutput::flush(std::size_t at_least) {
  if (stopped()) {
    buffer_.clear();
    return;
  }
  if (buffer_.size() < at_least || buffer_.empty()) return;
  std::string_view rest = buffer_;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd_, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      if (errno == EPIPE) {
        reader_gone_ = true;
      } else {
        error_ = errno;
      }
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  buffer_.clear();
}

}  // namespace tapewatch
