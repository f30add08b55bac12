#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "term/utf8.hpp"  // decode_utf8 and char_count, which the width walks use

namespace tapewatch::term {

// Columns a character takes on screen: 0 (combining marks and other zero-width
// characters), 1 or 2. Independent of the locale.
int char_width(char32_t c);

// Format characters (Unicode category Cf: bidirectional overrides and isolates,
// marks, joiners...) and the line and paragraph separators (Zl, Zp). Drawn as
// they are, they take no cell and can reorder or break the rest of a line.
bool is_format_or_separator(char32_t c);

// Whether the buffer draws `c` as U+FFFD: a control character (C0, DEL, C1), or a
// format character or separator, which could otherwise act on the terminal or on
// the rest of the line.
bool drawn_as_replacement(char32_t c);

// `text` as the buffer draws it: every invalid byte, control and format character
// becomes U+FFFD, the rest is kept byte for byte. For output that is not drawn by
// the buffer (printed tables, exported texts) but may still reach a terminal.
std::string as_drawn(std::string_view text);

// Display width of a UTF-8 text as the buffer draws it: invalid bytes, control
// and format characters count as one replacement character each.
std::size_t display_width(std::string_view text);

}  // namespace tapewatch::term
