#pragma once

#include <cstdint>
#include <string>

#include "wire/quic_framing.hpp"

namespace tapewatch::test {

// One message stream of the QUIC feed as a server sends it. The length may lie
// about the text.
inline std::string framed(std::uint32_t length, const std::string& text) {
  return frame_message(length, text);
}

inline std::string framed(const std::string& text) { return frame_message(text); }

}  // namespace tapewatch::test
