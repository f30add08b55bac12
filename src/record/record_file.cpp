/*
 * Owns the descriptor of a recording: opening, appending, a look at the last byte, closing. A
 * descriptor of -1 means none, and a move leaves -1 behind so that only one object closes it.
 */
#include "record/record_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tapewatch::record {

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

RecordFile::~RecordFile() { close(); }

void RecordFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::error_code RecordFile::write_all(std::string_view bytes) {
  // Where to cut back to after a failure; -1 on a pipe, which cannot be cut.
  const off_t before = ::lseek(fd_, 0, SEEK_END);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a full disk, otherwise the loop could spin forever.
    if (n <= 0) {
      const std::error_code error(n < 0 ? errno : ENOSPC, std::system_category());
      // Shrinking is allowed even past a file size limit, and frees the space.
      if (done > 0 && before >= 0) (void)!::ftruncate(fd_, before);
      return error;
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

bool RecordFile::ends_in_cut_line() const {
  struct stat info {};
  // Only a regular file that is not empty has a last byte to read; this also keeps the offset
  // below from going negative.
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) return false;
  char last = '\n';
  return ::pread(fd_, &last, 1, info.st_size - 1) == 1 && last != '\n';
}

std::variant<RecordFile, std::string> open_for_append(const std::string& path) {
  constexpr int kFlags = O_CREAT | O_APPEND | O_CLOEXEC;
  // Read access too where allowed, to see how the file ends.
  int fd = ::open(path.c_str(), O_RDWR | kFlags, 0600);
  // With write access alone the recording still works, but ends_in_cut_line() cannot read and
  // answers false.
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_WRONLY | kFlags, 0600);
  if (fd < 0) return std::string(std::strerror(errno));
  return RecordFile(fd);
}

}  // namespace tapewatch::record
