#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "term/input_parse.hpp"

namespace tapewatch::term::input {

namespace {

KeyEvent function_key(std::uint8_t number, std::uint8_t mods) {
  KeyEvent e = KeyEvent::special(Key::Function, mods);
  e.function = number;
  return e;
}

// xterm's modifier parameter is 1 plus the bits shift 1, alt 2, control 4, super 8.
std::uint8_t modifiers_of(unsigned param) {
  return param >= 2 ? static_cast<std::uint8_t>((param - 1) & 0x0FU) : std::uint8_t{0};
}

Parsed tilde_key(std::size_t n, unsigned code, std::uint8_t mods) {
  switch (code) {
    case 1:
    case 7:
      return key(n, Key::Home, mods);
    case 2:
      return key(n, Key::Insert, mods);
    case 3:
      return key(n, Key::Delete, mods);
    case 4:
    case 8:
      return key(n, Key::End, mods);
    case 5:
      return key(n, Key::PageUp, mods);
    case 6:
      return key(n, Key::PageDown, mods);
    case 200:
      return {true, n, std::nullopt, true, Parsed::Overlong::No};
    default:
      break;
  }
  // F1..F20 by their historical, gapped codes.
  static constexpr std::array<unsigned, 20> kCodes{11, 12, 13, 14, 15, 17, 18, 19, 20, 21,
                                                   23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
  const auto* found = std::find(kCodes.begin(), kCodes.end(), code);
  if (found == kCodes.end()) return dropped(n);  // includes a stray paste end
  return event(n, function_key(static_cast<std::uint8_t>(found - kCodes.begin() + 1), mods));
}

// Letters that end arrow, Home/End and F1..F4 sequences, in CSI and SS3 forms.
std::optional<KeyEvent> letter_key(char final, std::uint8_t mods) {
  switch (final) {
    case 'A':
      return KeyEvent::special(Key::Up, mods);
    case 'B':
      return KeyEvent::special(Key::Down, mods);
    case 'C':
      return KeyEvent::special(Key::Right, mods);
    case 'D':
      return KeyEvent::special(Key::Left, mods);
    case 'H':
      return KeyEvent::special(Key::Home, mods);
    case 'F':
      return KeyEvent::special(Key::End, mods);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return function_key(static_cast<std::uint8_t>(final - 'P' + 1), mods);
    default:
      return std::nullopt;
  }
}

}  // namespace

std::array<unsigned, 4> numbers_of(std::string_view params, std::size_t& count) {
  std::array<unsigned, 4> values{};
  count = params.empty() ? 0 : 1;
  bool in_sub = false;
  for (char c : params) {
    if (c == ';') {
      ++count;
      in_sub = false;
    } else if (c == ':') {
      in_sub = true;
    } else if (c >= '0' && c <= '9' && !in_sub && count <= values.size()) {
      unsigned& v = values[count - 1];
      v = std::min(v * 10 + static_cast<unsigned>(c - '0'), 100000U);
    }
  }
  return values;
}

// ESC [ followed by parameters, intermediates and one final byte. `at_end`: no
// further byte is coming, so a bare ESC [ is Alt with [.
Parsed parse_csi(std::string_view buf, bool at_end) {
  if (buf.size() < 3) {
    return at_end ? event(2, KeyEvent::character(U'[', kAlt)) : incomplete();
  }
  if (buf[2] == '<') return parse_sgr_mouse(buf);
  if (buf[2] == 'M') return parse_x10_mouse(buf);
  // The length limit looks only at the sequence itself, so where reads cut it
  // never changes what it decodes to.
  std::size_t i = 2;
  while (i < buf.size() && is_parameter_or_intermediate(buf[i])) {
    if (++i >= kMaxSequence) return overlong(i);
  }
  if (i == buf.size()) return incomplete();
  const char final = buf[i];
  if (!is_final(final)) return dropped(i);  // not a sequence: restart at this byte
  const std::size_t n = i + 1;
  const std::string_view params = buf.substr(2, i - 2);
  // The answer to a device attributes request: ESC [ ? Ps ; ... c
  if (!params.empty() && params[0] == '?' && final == 'c') {
    return event(n, DeviceAttributesEvent{});
  }
  if (!params.empty() && (params[0] < '0' || params[0] > ';'))
    return dropped(n);  // private replies
  std::size_t count = 0;
  const auto v = numbers_of(params, count);

  if (params.empty() && final == 'I') return event(n, FocusEvent{true});
  if (params.empty() && final == 'O') return event(n, FocusEvent{false});
  if (final == 'Z') return key(n, Key::BackTab, kShift);
  if (final == '~') return tilde_key(n, v[0], modifiers_of(v[1]));
  if (final == 'M' || final == 'm') return parse_1015_mouse(n, v, count);
  if (auto k = letter_key(final, modifiers_of(count >= 2 ? v[1] : 0))) return event(n, *k);
  return dropped(n);
}

// ESC O and one letter: arrows, Home, End and F1..F4 in application mode. Some
// terminals put a modifier digit between: ESC O 2 P is Shift+F1. Anything else
// was Alt+O followed by a key of its own, which is decoded on its own.
Parsed parse_ss3(std::string_view buf, bool at_end) {
  const auto alt_o = [] { return event(2, KeyEvent::character(U'O', kAlt)); };
  if (buf.size() < 3) return at_end ? alt_o() : incomplete();
  if (auto k = letter_key(buf[2], kNoModifier)) return event(3, *k);
  if (buf[2] >= '2' && buf[2] <= '9') {
    if (buf.size() < 4) return at_end ? alt_o() : incomplete();
    const std::uint8_t mods = modifiers_of(static_cast<unsigned>(buf[2] - '0'));
    if (auto k = letter_key(buf[3], mods)) return event(4, *k);
  }
  return alt_o();
}

// ESC ESC: rxvt and others send Alt with a special key as ESC before that key's
// own sequence (ESC ESC [ A is Alt+Up), as xterm does with metaSendsEscape.
// When no key sequence follows, it is Alt+Esc; when the sequence is no key
// (a mouse report, a paste) or already has Alt, the first ESC is the Esc key.
Parsed parse_escape_escape(std::string_view buf, bool at_end) {
  if (buf.size() < 3) return at_end ? key(2, Key::Esc, kAlt) : incomplete();
  if (buf[2] == ']') {
    // The Esc key just before a terminal's answer (ESC ] digits): Esc, then the answer.
    if (buf.size() < 4) return at_end ? key(2, Key::Esc, kAlt) : incomplete();
    if (buf[3] >= '0' && buf[3] <= '9') return key(1, Key::Esc);
  }
  if (buf[2] != '[' && buf[2] != 'O') return key(2, Key::Esc, kAlt);
  const std::string_view rest = buf.substr(1);
  Parsed inner = buf[2] == '[' ? parse_csi(rest, at_end) : parse_ss3(rest, at_end);
  if (!inner.complete) return inner;
  auto* k = inner.event ? std::get_if<KeyEvent>(&*inner.event) : nullptr;
  if (k == nullptr || k->has(kAlt)) return key(1, Key::Esc);
  k->mods |= kAlt;
  inner.consumed += 1;
  return inner;
}

}  // namespace tapewatch::term::input
