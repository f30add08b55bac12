#pragma once

// Between the reader and the decoding of what it read; not for other callers.
#include <simdjson.h>

#include <cstddef>

#include "feed/message.hpp"

namespace tapewatch {

// Levels of nesting a text may hold, the message object being level 1. The reader
// is set one deeper: it admits one level fewer than its setting, except that an
// empty container one level too deep slips through; the decoder catches that.
inline constexpr std::size_t kMaxLevels = 127;

// Decodes a parsed feed text of `text_bytes` bytes into a message, all or nothing.
DecodeResult decode_document(simdjson::dom::element root, std::size_t text_bytes);

}  // namespace tapewatch
