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

bool drawn_as_replacement(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || is_format_or_separator(c);
}

std::string as_drawn(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Decoded d = decode_utf8(text);
    const std::string_view bytes = text.substr(0, d.length);
    // An invalid byte decodes as U+FFFD too, but is not its three bytes.
    if (drawn_as_replacement(d.ch) || (d.ch == U'\uFFFD' && bytes != "\uFFFD")) {
      out += "\uFFFD";
    } else {
      out += bytes;
    }
    text.remove_prefix(d.length);
  }
  return out;
}

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  while (!text.empty()) {
    const Decoded d = decode_utf8(text);
    // What the buffer draws: a control or format character as one replacement.
    width += drawn_as_replacement(d.ch) ? 1 : static_cast<std::size_t>(char_width(d.ch));
    text.remove_prefix(d.length);
  }
  return width;
}

}  // namespace tapewatch::term
