#include "app/key_file.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tapewatch {

namespace {

// Closes the descriptor it holds when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

KeyFileError system_error(int error) { return KeyFileError{std::strerror(error)}; }

// What a file is, for refusing it in words.
const char* kind_of(mode_t mode) {
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "neither a regular file nor a pipe";
}

// One more byte than the longest line with its "\n", so that a line too long to be
// a key shows as such.
constexpr std::size_t kReadLimit = kMaxKeyFileLine + 2;

std::string in_words(std::chrono::milliseconds wait) {
  if (wait.count() % 1000 == 0) return std::to_string(wait.count() / 1000) + " seconds";
  return std::to_string(wait.count()) + " ms";
}

bool line_complete(const std::string& bytes) {
  return bytes.find('\n') != std::string::npos || bytes.size() >= kReadLimit;
}

enum class ReadResult { More, End, Again, Failed };

// Reads what is there now, up to the read limit; the errno of a failure in `error`.

ReadResult read_some(int fd, std::string& bytes, int& error) {
  char buffer[kReadLimit];
  const ssize_t got = ::read(fd, buffer, kReadLimit - bytes.size());
  if (got > 0) {
    bytes.append(buffer, static_cast<std::size_t>(got));
    return ReadResult::More;
  }
  if (got == 0) return ReadResult::End;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return ReadResult::Again;
  error = errno;
  return ReadResult::Failed;
}

}  // namespace

std::variant<std::string, KeyFileError> read_key_file(const std::string& path,
                                                      std::chrono::milliseconds pipe_wait) {
  // Without O_NONBLOCK, opening a FIFO that nobody writes would wait for ever.
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return system_error(errno);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return system_error(errno);
  if (S_ISDIR(status.st_mode)) return system_error(EISDIR);
  const bool pipe = S_ISFIFO(status.st_mode);
  if (!pipe && !S_ISREG(status.st_mode)) {
    return KeyFileError{std::string("not a regular file or a pipe but ") + kind_of(status.st_mode)};
  }

  std::string bytes;
  const auto deadline = std::chrono::steady_clock::now() + pipe_wait;
  int error = 0;
  bool ended = false;
  while (!ended && !line_complete(bytes)) {
    if (pipe) {
      // A pipe whose writer has not opened it yet reads as ended: wait until it
      // has something to say or hangs up, up to the deadline.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        return KeyFileError{"no line came through the pipe within " + in_words(pipe_wait)};
      }
      pollfd ready{file.get(), POLLIN, 0};
      const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
      if (polled < 0 && errno != EINTR) return system_error(errno);
      if (polled <= 0) continue;
    }
    switch (read_some(file.get(), bytes, error)) {
      case ReadResult::More:
      case ReadResult::Again:
        break;
      case ReadResult::End:
        ended = true;
        break;
      case ReadResult::Failed:
        return system_error(error);
    }
  }

  if (bytes.empty()) return KeyFileError{"the file is empty"};
  std::string key = bytes.substr(0, bytes.find('\n'));
  if (key.ends_with('\r')) key.pop_back();
  if (key.size() > kMaxKeyFileLine) {
    return KeyFileError{"the first line is longer than " + std::to_string(kMaxKeyFileLine) +
                        " bytes, too long for an API key"};
  }
  if (key.empty()) return KeyFileError{"the first line is empty"};
  return key;
}

}  // namespace tapewatch
