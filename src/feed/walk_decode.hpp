#pragma once

// Between the reader and its fast path; not for other callers.
#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "feed/message.hpp"

namespace tapewatch {

// A text after simdjson's first stage: where each structural character and
// each value starts. Unless `padded` says so, the bytes need no padding after
// them: the walk reads the values near the end from a padded copy of its own.
struct IndexedText {
  const std::uint8_t* bytes;
  std::size_t size;
  const std::uint32_t* tokens;  // offsets into bytes, in order
  std::uint32_t token_count;
  const simdjson::internal::dom_parser_implementation* strings;  // unescapes strings
  // The bytes are readable for SIMDJSON_PADDING past the end: no copy of the tail needed.
  bool padded = false;
};

// What a walk keeps between texts.
struct WalkBuffers {
  std::string scratch;  // unescaped strings
  std::string tail;     // the text's last values, with padding after them
};

// Reads the message straight from the index, checking every token as the tree
// reader checks it. Returns the message only when decode_document would return
// the very same one; nullopt for anything else (a fault, or a text the walk
// leaves to the tree reader), which decode_document then judges.
std::optional<WsMessage> walk_decode(const IndexedText& text, WalkBuffers& buffers);

}  // namespace tapewatch
