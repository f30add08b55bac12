#pragma once

#include <string>
#include <variant>

namespace tapewatch {

// Why a key file gave no key, in words for a usage error.
struct KeyFileError {
  std::string reason;
};

// The API key kept in a file, so that it never shows in the process list: the
// file's first line without its line ending ("\n" or "\r\n"). A file that cannot
// be read, or whose first line is empty, gives no key.
std::variant<std::string, KeyFileError> read_key_file(const std::string& path);

}  // namespace tapewatch
