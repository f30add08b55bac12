#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <variant>

namespace tapewatch {

// Why a key file gave no key, in words for a usage error.
struct KeyFileError {
  std::string reason;
};

// The longest key a file may hold; a longer first line is an error, not a key.
inline constexpr std::size_t kMaxKeyFileLine = 4096;

// How long a pipe may take to deliver its line (`--api-key-file <(pass show x)`).
inline constexpr std::chrono::milliseconds kKeyPipeWait{5000};

// The API key kept in a file, so that it never shows in the process list: the
// file's first line without its line ending ("\n" or "\r\n"). Regular files and
// pipes only; a pipe has `pipe_wait` to deliver the line. A file that cannot be
// read, is something else, or whose first line is empty or too long gives no key.
std::variant<std::string, KeyFileError> read_key_file(
    const std::string& path, std::chrono::milliseconds pipe_wait = kKeyPipeWait);

}  // namespace tapewatch
