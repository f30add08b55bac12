#pragma once

#include <string_view>

namespace tapewatch {

// Whether the bytes are well-formed UTF-8: what every text from the feed must be
// before it is decoded or shown.
bool valid_utf8(std::string_view bytes);

}  // namespace tapewatch
