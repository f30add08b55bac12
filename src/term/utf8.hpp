#pragma once

#include <string>

namespace tapewatch::term {

// Appends the UTF-8 form of c; a surrogate or a value past U+10FFFF becomes U+FFFD,
// so the text stays valid UTF-8 whatever the caller hands in.
void append_utf8(std::string& out, char32_t c);

// Removes the last whole character (all of its bytes) of a UTF-8 text; does nothing
// on an empty text. A stray continuation byte counts as a character of its own.
void pop_utf8_char(std::string& text);

}  // namespace tapewatch::term
