#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tapewatch::term {

// The UTF-8 byte rules, for every part of the terminal layer and the screen.

// A byte that continues a sequence rather than starting one (10xxxxxx).
constexpr bool is_continuation_byte(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U;
}

// The length a lead byte announces: 1 for ASCII, 2 to 4 for a lead byte, 0 for a
// continuation byte or a byte no well-formed text holds (C0, C1, F5 to FF).
constexpr std::size_t sequence_length(char byte) {
  const auto b = static_cast<unsigned char>(byte);
  if (b < 0x80U) return 1;
  if (b >= 0xC2U && b <= 0xDFU) return 2;
  if (b >= 0xE0U && b <= 0xEFU) return 3;
  if (b >= 0xF0U && b <= 0xF4U) return 4;
  return 0;
}

// Decodes the character at the front of `text` (which must not be empty) and returns
// it with the number of bytes it took. An invalid or truncated sequence gives
// U+FFFD for its first byte alone, so a decoder loop always moves on.
struct Decoded {
  char32_t ch;
  std::size_t length;
};
Decoded decode_utf8(std::string_view text);

// Number of characters (code points) in a UTF-8 text, decoded as above.
std::size_t char_count(std::string_view text);

// Appends the UTF-8 form of c; a surrogate or a value past U+10FFFF becomes U+FFFD,
// so the text stays valid UTF-8 whatever the caller hands in.
void append_utf8(std::string& out, char32_t c);

// Removes the last whole character (all of its bytes) of a UTF-8 text; does nothing
// on an empty text. A stray continuation byte counts as a character of its own.
void pop_utf8_char(std::string& text);

}  // namespace tapewatch::term
