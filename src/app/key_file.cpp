#include "app/key_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tapewatch {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

struct LineFree {
  void operator()(char* line) const { std::free(line); }
};

}  // namespace

std::variant<std::string, KeyFileError> read_key_file(const std::string& path) {
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "re"));
  if (!file) return KeyFileError{std::strerror(errno)};
  char* raw = nullptr;
  std::size_t capacity = 0;
  errno = 0;
  const ssize_t length = ::getline(&raw, &capacity, file.get());
  const std::unique_ptr<char, LineFree> line(raw);
  if (length < 0) {
    // A directory opens but cannot be read; an empty file simply ends.
    if (std::ferror(file.get()) != 0) return KeyFileError{std::strerror(errno)};
    return KeyFileError{"the file is empty"};
  }
  std::string key(line.get(), static_cast<std::size_t>(length));
  if (key.ends_with('\n')) key.pop_back();
  if (key.ends_with('\r')) key.pop_back();
  if (key.empty()) return KeyFileError{"the first line is empty"};
  return key;
}

}  // namespace tapewatch
