#pragma once

#include <cstddef>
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

// Display width of a UTF-8 text as the buffer draws it: invalid bytes, control
// and format characters count as one replacement character each.
std::size_t display_width(std::string_view text);

}  // namespace tapewatch::term
