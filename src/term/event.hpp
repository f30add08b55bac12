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

// The terminal's answer to a question about its background colour (OSC 11), each
// channel scaled to 16 bits whatever number of hex digits the terminal used.
struct BackgroundColorEvent {
  std::uint16_t r = 0;
  std::uint16_t g = 0;
  std::uint16_t b = 0;
  bool operator==(const BackgroundColorEvent&) const = default;
};

// The terminal's answer to a primary device attributes request (CSI c). Terminals
// answer in order, so it says that the answers to the questions asked before it
// have all come (or never will).
struct DeviceAttributesEvent {
  bool operator==(const DeviceAttributesEvent&) const = default;
};

using Event = std::variant<KeyEvent, MouseEvent, FocusEvent, PasteEvent, BackgroundColorEvent,
                           DeviceAttributesEvent>;

// An answer the terminal gives to a question we asked, never something the user did.
inline bool is_reply(const Event& e) {
  return std::holds_alternative<BackgroundColorEvent>(e) ||
         std::holds_alternative<DeviceAttributesEvent>(e);
}

}  // namespace tapewatch::term
