#pragma once

// Bytes an xterm-like terminal sends for a key: the inverse of the input decoder
// for every key it produces. Shared by the decoder's tests and its fuzz target.
#include <optional>
#include <string>

#include "term/key_event.hpp"

namespace tapewatch::test {

inline void append_utf8(std::string& out, char32_t c) {
  const auto byte = [&out](unsigned value) { out += static_cast<char>(value); };
  const auto cp = static_cast<unsigned>(c);
  if (cp < 0x80) {
    byte(cp);
  } else if (cp < 0x800) {
    byte(0xC0U | (cp >> 6U)), byte(0x80U | (cp & 0x3FU));
  } else if (cp < 0x10000) {
    byte(0xE0U | (cp >> 12U)), byte(0x80U | ((cp >> 6U) & 0x3FU)), byte(0x80U | (cp & 0x3FU));
  } else {
    byte(0xF0U | (cp >> 18U)), byte(0x80U | ((cp >> 12U) & 0x3FU));
    byte(0x80U | ((cp >> 6U) & 0x3FU)), byte(0x80U | (cp & 0x3FU));
  }
}

// None for a key no terminal sends in a form the decoder knows.
inline std::optional<std::string> encode_key(const term::KeyEvent& key) {
  using term::Key;
  if (key.kind != term::KeyKind::Press) return std::nullopt;
  if (key.key != Key::Char && key.ch != 0) return std::nullopt;
  if (key.key != Key::Function && key.function != 0) return std::nullopt;
  const std::string alt = key.has(term::kAlt) ? "\x1b" : "";
  const auto without = [&key](std::uint8_t mods) { return (key.mods & ~mods) == 0; };
  // CSI 1 ; m FINAL, or CSI code ; m ~, the modifier m being 1 plus the bits.
  const std::string mod = "1;" + std::to_string(key.mods + 1);
  const auto letter = [&](char final) {
    return key.mods == 0 ? std::string("\x1b[") + final : "\x1b[" + mod + final;
  };
  const auto tilde = [&](unsigned code) {
    const std::string number = std::to_string(code);
    return key.mods == 0 ? "\x1b[" + number + "~" : "\x1b[" + number + ";" + mod.substr(2) + "~";
  };

  switch (key.key) {
    case Key::Char: {
      if (!without(term::kAlt | term::kControl)) return std::nullopt;
      std::string bytes = alt;
      if (!key.has(term::kControl)) {
        // These bytes are keys of their own, not characters.
        if (key.ch < 0x20 || key.ch == 0x7F || key.ch > 0x10FFFF) return std::nullopt;
        if (key.ch >= 0xD800 && key.ch <= 0xDFFF) return std::nullopt;
        append_utf8(bytes, key.ch);
      } else if (key.ch == U' ') {
        bytes += '\0';
      } else if (key.ch >= U'a' && key.ch <= U'z' && key.ch != U'h' && key.ch != U'i' &&
                 key.ch != U'm') {
        bytes += static_cast<char>(key.ch - U'a' + 1);  // not ^H, ^I, ^M: Backspace, Tab, Enter
      } else if (key.ch >= U'4' && key.ch <= U'7') {
        bytes += static_cast<char>(key.ch - U'4' + 0x1C);
      } else {
        return std::nullopt;
      }
      return bytes;
    }
    case Key::Enter:
      return without(term::kAlt) ? std::optional(alt + "\r") : std::nullopt;
    case Key::Tab:
      return without(term::kAlt) ? std::optional(alt + "\t") : std::nullopt;
    case Key::Backspace:
      return without(term::kAlt) ? std::optional(alt + "\x7f") : std::nullopt;
    case Key::Esc:
      return without(term::kAlt) ? std::optional(alt + "\x1b") : std::nullopt;
    case Key::BackTab:
      if (!key.has(term::kShift) || !without(term::kShift | term::kAlt)) return std::nullopt;
      return alt + "\x1b[Z";
    case Key::Up:
      return letter('A');
    case Key::Down:
      return letter('B');
    case Key::Right:
      return letter('C');
    case Key::Left:
      return letter('D');
    case Key::Home:
      return letter('H');
    case Key::End:
      return letter('F');
    case Key::Insert:
      return tilde(2);
    case Key::Delete:
      return tilde(3);
    case Key::PageUp:
      return tilde(5);
    case Key::PageDown:
      return tilde(6);
    case Key::Function: {
      static constexpr unsigned kCodes[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21,
                                            23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
      if (key.function >= 1 && key.function <= 4)
        return letter(static_cast<char>('P' + key.function - 1));
      if (key.function >= 5 && key.function <= 20) return tilde(kCodes[key.function - 1]);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace tapewatch::test
