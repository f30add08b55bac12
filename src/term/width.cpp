#include "term/width.hpp"

#include <utf8proc.h>

#include <cstdint>

namespace tapewatch::term {

int char_width(char32_t c) {
  if (c < 0x7F) return c >= 0x20 ? 1 : 0;  // the hot path: ASCII, no table look-up
  const int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(c));
  return w < 0 ? 0 : (w > 2 ? 2 : w);
}

bool is_format_or_separator(char32_t c) {
  if (c < 0xAD) return false;  // none below the soft hyphen, the first of them
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return true;
    default:
      return false;
  }
}

Decoded decode_utf8(std::string_view text) {
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t length = 0;
  char32_t min = 0;
  char32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, min = 0x80, cp = b0 & 0x1FU;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, min = 0x800, cp = b0 & 0x0FU;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, min = 0x10000, cp = b0 & 0x07U;
  } else {
    return {U'\uFFFD', 1};
  }
  if (text.size() < length) return {U'\uFFFD', 1};
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0U) != 0x80U) return {U'\uFFFD', 1};
    cp = (cp << 6U) | (b & 0x3FU);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {U'\uFFFD', 1};
  return {cp, length};
}

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  while (!text.empty()) {
    const Decoded d = decode_utf8(text);
    // What the buffer draws: a control or format character as one replacement.
    const bool replaced =
        d.ch < 0x20 || (d.ch >= 0x7F && d.ch < 0xA0) || is_format_or_separator(d.ch);
    width += replaced ? 1 : static_cast<std::size_t>(char_width(d.ch));
    text.remove_prefix(d.length);
  }
  return width;
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  while (!text.empty()) {
    text.remove_prefix(decode_utf8(text).length);
    ++count;
  }
  return count;
}

}  // namespace tapewatch::term
