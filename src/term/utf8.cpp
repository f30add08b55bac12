#include "term/utf8.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace tapewatch::term {

Decoded decode_utf8(std::string_view text) {
  const std::size_t length = sequence_length(text[0]);
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (length == 1) return {b0, 1};
  if (length == 0 || text.size() < length) return {U'\uFFFD', 1};
  // The lead byte keeps 7 - length bits of the value.
  char32_t cp = b0 & (0x7FU >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (!is_continuation_byte(text[i])) return {U'\uFFFD', 1};
    cp = (cp << 6U) | (static_cast<unsigned char>(text[i]) & 0x3FU);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  static constexpr std::array<char32_t, 5> kLeast{0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return {U'\uFFFD', 1};
  }
  return {cp, length};
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  while (!text.empty()) {
    text.remove_prefix(decode_utf8(text).length);
    ++count;
  }
  return count;
}

void append_utf8(std::string& out, char32_t c) {
  const auto cp = static_cast<std::uint32_t>(c);
  auto put = [&out](std::uint32_t byte) { out.push_back(static_cast<char>(byte)); };
  if (cp < 0x80U) {
    put(cp);
  } else if (cp < 0x800U) {
    put(0xC0U | (cp >> 6U));
    put(0x80U | (cp & 0x3FU));
  } else if ((cp >= 0xD800U && cp <= 0xDFFFU) || cp > 0x10FFFFU) {
    append_utf8(out, U'\uFFFD');
  } else if (cp < 0x10000U) {
    put(0xE0U | (cp >> 12U));
    put(0x80U | ((cp >> 6U) & 0x3FU));
    put(0x80U | (cp & 0x3FU));
  } else {
    put(0xF0U | (cp >> 18U));
    put(0x80U | ((cp >> 12U) & 0x3FU));
    put(0x80U | ((cp >> 6U) & 0x3FU));
    put(0x80U | (cp & 0x3FU));
  }
}

void pop_utf8_char(std::string& text) {
  if (text.empty()) return;
  // Walk back over at most three continuation bytes to the lead byte, and take the
  // whole sequence only when the lead byte announces exactly that many bytes.
  std::size_t lead = text.size() - 1;
  while (lead > 0 && text.size() - lead < 4 && is_continuation_byte(text[lead])) --lead;
  const bool whole_sequence = sequence_length(text[lead]) == text.size() - lead;
  text.resize(whole_sequence ? lead : text.size() - 1);
}

}  // namespace tapewatch::term
