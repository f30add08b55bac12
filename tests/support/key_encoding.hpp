#pragma once

// Bytes an xterm-like terminal sends for a key: the inverse of the input decoder
// for every key it produces. Shared by the decoder's tests and its fuzz target.
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>

#include "term/key_event.hpp"
#include "term/utf8.hpp"

namespace tapewatch::test {

namespace key_encoding {

// How a terminal spells a key that is not a character.
enum class Form : std::uint8_t {
  byte,    // one byte of its own, after ESC for Alt; no other modifier
  letter,  // CSI FINAL, or CSI 1 ; m FINAL with modifiers
  tilde,   // CSI code ~, or CSI code ; m ~ with modifiers
};

struct Spelling {
  Form form;
  unsigned value;  // the byte, the final letter or the code
};

struct SpecialKey {
  term::Key key;
  Spelling spelling;
};

inline constexpr SpecialKey kSpecialKeys[] = {
    {term::Key::Enter, {Form::byte, '\r'}},     {term::Key::Tab, {Form::byte, '\t'}},
    {term::Key::Backspace, {Form::byte, 0x7F}}, {term::Key::Esc, {Form::byte, 0x1B}},
    {term::Key::Up, {Form::letter, 'A'}},       {term::Key::Down, {Form::letter, 'B'}},
    {term::Key::Right, {Form::letter, 'C'}},    {term::Key::Left, {Form::letter, 'D'}},
    {term::Key::Home, {Form::letter, 'H'}},     {term::Key::End, {Form::letter, 'F'}},
    {term::Key::Insert, {Form::tilde, 2}},      {term::Key::Delete, {Form::tilde, 3}},
    {term::Key::PageUp, {Form::tilde, 5}},      {term::Key::PageDown, {Form::tilde, 6}},
};

// F1 to F20, in order.
inline constexpr Spelling kFunctionKeys[] = {
    {Form::letter, 'P'}, {Form::letter, 'Q'}, {Form::letter, 'R'}, {Form::letter, 'S'},
    {Form::tilde, 15},   {Form::tilde, 17},   {Form::tilde, 18},   {Form::tilde, 19},
    {Form::tilde, 20},   {Form::tilde, 21},   {Form::tilde, 23},   {Form::tilde, 24},
    {Form::tilde, 25},   {Form::tilde, 26},   {Form::tilde, 28},   {Form::tilde, 29},
    {Form::tilde, 31},   {Form::tilde, 32},   {Form::tilde, 33},   {Form::tilde, 34},
};

inline bool only(const term::KeyEvent& key, std::uint8_t allowed) {
  return (key.mods & ~allowed) == 0;
}

inline std::string alt_prefix(const term::KeyEvent& key) {
  return key.has(term::kAlt) ? "\x1b" : "";
}

// The modifier parameter is 1 plus the modifier bits.
inline std::optional<std::string> spell(Spelling spelling, const term::KeyEvent& key) {
  const std::string mod = std::to_string(key.mods + 1);
  switch (spelling.form) {
    case Form::byte:
      if (!only(key, term::kAlt)) return std::nullopt;
      return alt_prefix(key) + static_cast<char>(spelling.value);
    case Form::letter: {
      const char final = static_cast<char>(spelling.value);
      return key.mods == 0 ? std::string("\x1b[") + final : "\x1b[1;" + mod + final;
    }
    case Form::tilde: {
      const std::string code = std::to_string(spelling.value);
      return key.mods == 0 ? "\x1b[" + code + "~" : "\x1b[" + code + ";" + mod + "~";
    }
  }
  return std::nullopt;
}

// A character with at most Alt and Control. Control takes only the letters
// (not ^H, ^I, ^M: Backspace, Tab, Enter), space and 4 to 7.
inline std::optional<std::string> spell_character(const term::KeyEvent& key) {
  if (!only(key, term::kAlt | term::kControl)) return std::nullopt;
  std::string bytes = alt_prefix(key);
  const char32_t ch = key.ch;
  if (!key.has(term::kControl)) {
    // These bytes are keys of their own, not characters.
    if (ch < 0x20 || ch == 0x7F || ch > 0x10FFFF) return std::nullopt;
    if (ch >= 0xD800 && ch <= 0xDFFF) return std::nullopt;
    term::append_utf8(bytes, ch);
  } else if (ch == U' ') {
    bytes += '\0';
  } else if (ch >= U'a' && ch <= U'z' && ch != U'h' && ch != U'i' && ch != U'm') {
    bytes += static_cast<char>(ch - U'a' + 1);
  } else if (ch >= U'4' && ch <= U'7') {
    bytes += static_cast<char>(ch - U'4' + 0x1C);
  } else {
    return std::nullopt;
  }
  return bytes;
}

// Shift+Tab, with or without Alt.
inline std::optional<std::string> spell_back_tab(const term::KeyEvent& key) {
  if (!key.has(term::kShift) || !only(key, term::kShift | term::kAlt)) return std::nullopt;
  return alt_prefix(key) + "\x1b[Z";
}

}  // namespace key_encoding

// None for a key no terminal sends in a form the decoder knows.
inline std::optional<std::string> encode_key(const term::KeyEvent& key) {
  using term::Key;
  if (key.kind != term::KeyKind::Press) return std::nullopt;
  if (key.key != Key::Char && key.ch != 0) return std::nullopt;
  if (key.key != Key::Function && key.function != 0) return std::nullopt;
  switch (key.key) {
    case Key::Char:
      return key_encoding::spell_character(key);
    case Key::BackTab:
      return key_encoding::spell_back_tab(key);
    case Key::Function:
      if (key.function < 1 || key.function > std::size(key_encoding::kFunctionKeys))
        return std::nullopt;
      return key_encoding::spell(key_encoding::kFunctionKeys[key.function - 1], key);
    default:
      for (const auto& special : key_encoding::kSpecialKeys) {
        if (special.key == key.key) return key_encoding::spell(special.spelling, key);
      }
      return std::nullopt;
  }
}

}  // namespace tapewatch::test
