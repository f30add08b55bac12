#pragma once

#include <cstdint>
#include <string>

namespace tapewatch::test {

// One message stream of the QUIC feed as a server sends it: a 4-byte
// big-endian length, then the text. The length may lie about the text.
inline std::string framed(std::uint32_t length, const std::string& text) {
  std::string bytes;
  for (int shift = 24; shift >= 0; shift -= 8) {
    bytes += static_cast<char>((length >> shift) & 0xFF);
  }
  return bytes + text;
}

inline std::string framed(const std::string& text) {
  return framed(static_cast<std::uint32_t>(text.size()), text);
}

}  // namespace tapewatch::test
