#pragma once

// Each way of decoding on its own, for the tests, the benchmarks and the
// differential fuzzer; the program decodes through FeedDecoder.
#include <optional>
#include <string_view>

#include "feed/message.hpp"

namespace tapewatch {

// The tree reader alone: simdjson's DOM parse, then the rows. The reference.
DecodeResult decode_by_tree(std::string_view text);

// The walk over the token index alone: the message, or nullopt for a text it
// leaves to the tree reader (every text the tree reader rejects among them).
std::optional<WsMessage> decode_by_walk(std::string_view text);

}  // namespace tapewatch
