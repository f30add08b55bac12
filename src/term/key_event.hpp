#pragma once

#include <cstdint>

namespace tapewatch::term {

// What was pressed: a character key (see KeyEvent::ch) or one of the special keys.
enum class Key : std::uint8_t {
  Char,
  Enter,
  Backspace,
  Tab,
  BackTab,
  Esc,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PageUp,
  PageDown,
  Insert,
  Delete,
  Function,  // F1..F12 and beyond, numbered by KeyEvent::function
};

// Modifier bits, combined in KeyEvent::mods.
enum Modifier : std::uint8_t {
  kNoModifier = 0,
  kShift = 1U << 0U,
  kAlt = 1U << 1U,
  kControl = 1U << 2U,
  kSuper = 1U << 3U,
};

enum class KeyKind : std::uint8_t { Press, Repeat, Release };

struct KeyEvent {
  Key key = Key::Char;
  char32_t ch = 0;            // the Unicode character when key is Key::Char
  std::uint8_t function = 0;  // the number when key is Key::Function
  std::uint8_t mods = kNoModifier;
  KeyKind kind = KeyKind::Press;

  static constexpr KeyEvent character(char32_t c, std::uint8_t modifiers = kNoModifier) {
    return KeyEvent{Key::Char, c, 0, modifiers, KeyKind::Press};
  }
  static constexpr KeyEvent special(Key k, std::uint8_t modifiers = kNoModifier) {
    return KeyEvent{k, 0, 0, modifiers, KeyKind::Press};
  }

  constexpr bool has(Modifier m) const { return (mods & m) != 0; }
  bool operator==(const KeyEvent&) const = default;
};

}  // namespace tapewatch::term
