/*
 * Checks that text is well-formed UTF-8 by calling simdjson's validator.
 */
#include "wire/utf8.hpp"

#include <simdjson.h>

namespace tapewatch {

bool valid_utf8(std::string_view bytes) {
  return simdjson::validate_utf8(bytes.data(), bytes.size());
}

}  // namespace tapewatch
