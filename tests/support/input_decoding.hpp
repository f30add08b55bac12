#pragma once

// What the input decoder's tests share: short names for the events, feeding
// bytes as separate reads, and the table of byte sequences whose every case is
// also fed split at every byte boundary (its test is in input_test.cpp).
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "term/event.hpp"
#include "term/input.hpp"

namespace tapewatch::test {

using namespace tapewatch::term;

using Events = std::vector<Event>;

inline KeyEvent ch(char32_t c, std::uint8_t mods = kNoModifier) {
  return KeyEvent::character(c, mods);
}
inline KeyEvent special(Key k, std::uint8_t mods = kNoModifier) {
  return KeyEvent::special(k, mods);
}
inline KeyEvent fn(std::uint8_t n, std::uint8_t mods = kNoModifier) {
  KeyEvent e = KeyEvent::special(Key::Function, mods);
  e.function = n;
  return e;
}
inline MouseEvent mouse(MouseEvent::Kind kind, std::uint8_t button, std::uint16_t col,
                        std::uint16_t row, std::uint8_t mods = kNoModifier) {
  return MouseEvent{kind, button, col, row, mods};
}

// Feeds the pieces as separate reads, then says nothing more is waiting.
inline Events decode(const std::vector<std::string>& reads) {
  InputDecoder decoder;
  Events out;
  for (const std::string& bytes : reads) decoder.feed(bytes, out);
  decoder.flush(out);
  return out;
}

struct Case {
  const char* name;
  std::string bytes;
  Events expected;
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class Decoding : public testing::TestWithParam<Case> {};

}  // namespace tapewatch::test
