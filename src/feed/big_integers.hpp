#pragma once

#include <string>
#include <string_view>

namespace tapewatch {

// Rewrites every integer token (outside strings) that lies beyond the 64-bit
// ranges as a real, by appending ".0", so that a JSON reader without big-integer
// support can still read it as the real it also is. Returns false, leaving `out`
// unspecified, when there is no such token to rewrite.
bool rewrite_big_integers(std::string_view text, std::string& out);

}  // namespace tapewatch
