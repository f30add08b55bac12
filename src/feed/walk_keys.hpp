#pragma once

// Keys matched where they lie in the text, for the walk; not for other callers.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tapewatch::walk_keys {

// A key written plainly: its bytes and its closing quote, as they lie in the
// text after the opening quote, and a mask of those bytes.
struct KeyBytes {
  std::uint64_t bytes = 0;
  std::uint64_t mask = 0;
};

// In the machine's byte order, as eight_bytes() loads them. Keys are shorter
// than eight bytes.
constexpr KeyBytes key_bytes(std::string_view key) {
  std::array<unsigned char, 8> bytes{};
  std::array<unsigned char, 8> mask{};
  for (std::size_t i = 0; i <= key.size() && i < bytes.size(); ++i) {
    bytes[i] = i < key.size() ? static_cast<unsigned char>(key[i]) : '"';
    mask[i] = 0xFF;
  }
  return {std::bit_cast<std::uint64_t>(bytes), std::bit_cast<std::uint64_t>(mask)};
}

template <typename Format>
constexpr auto row_keys() {
  std::array<KeyBytes, Format::kKeys.size()> out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (Format::kKeys[i].size() >= sizeof(std::uint64_t)) throw "a key too long to match in place";
    out[i] = key_bytes(Format::kKeys[i]);
  }
  return out;
}

// Eight bytes after an opening quote: the text's padding makes them readable.
inline std::uint64_t eight_bytes(const std::uint8_t* quote) {
  std::uint64_t word = 0;
  std::memcpy(&word, quote + 1, sizeof word);
  return word;
}

}  // namespace tapewatch::walk_keys
