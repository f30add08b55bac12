#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace tapewatch::record {

// The file a recording appends to, open for writing at its end.
class RecordFile {
 public:
  RecordFile() = default;
  explicit RecordFile(int fd) : fd_(fd) {}
  RecordFile(RecordFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  RecordFile& operator=(RecordFile&& other) noexcept;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile();

  // Appends all of `bytes` with write(2), so nothing waits in a buffer of ours.
  // When that fails part way, the file is cut back to where it ended, so that it
  // never ends in half a line or half a frame.
  std::error_code write_all(std::string_view bytes);

  // Whether the file holds something and its last byte is no line feed: a run
  // killed while writing cut its last line. False when it cannot be read.
  bool ends_in_cut_line() const;

  void close();

 private:
  int fd_ = -1;
};

// Opens `path` for appending (created with mode 0600 when missing), or says why
// it cannot be, in plain words ("Is a directory").
std::variant<RecordFile, std::string> open_for_append(const std::string& path);

}  // namespace tapewatch::record
