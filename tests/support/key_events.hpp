#pragma once

#include <cstdint>

#include "term/key_event.hpp"

namespace tapewatch::test {

// A typed character, with modifiers if any, and a special key, as the input reader
// reports them.
inline term::KeyEvent ch(char32_t c, std::uint8_t mods = term::kNoModifier) {
  return term::KeyEvent::character(c, mods);
}
inline term::KeyEvent key(term::Key k) { return term::KeyEvent::special(k); }

}  // namespace tapewatch::test
