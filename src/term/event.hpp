#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "term/key_event.hpp"

namespace tapewatch::term {

// A mouse report in any of the three encodings (SGR, 1015, X10), cells counted from 0.
struct MouseEvent {
  enum class Kind : std::uint8_t { Press, Release, Drag, Move, ScrollUp, ScrollDown, Other };
  Kind kind = Kind::Other;
  std::uint8_t button = 0;  // 0 left, 1 middle, 2 right
  std::uint16_t column = 0;
  std::uint16_t row = 0;
  std::uint8_t mods = kNoModifier;
  bool operator==(const MouseEvent&) const = default;
};

struct FocusEvent {
  bool gained = false;
  bool operator==(const FocusEvent&) const = default;
};

// Text pasted while bracketed paste is on.
struct PasteEvent {
  std::string text;
  bool operator==(const PasteEvent&) const = default;
};

using Event = std::variant<KeyEvent, MouseEvent, FocusEvent, PasteEvent>;

}  // namespace tapewatch::term
