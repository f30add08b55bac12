#include "term/input.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "term/width.hpp"

namespace tapewatch::term {

namespace {

constexpr char kEsc = '\x1b';
constexpr char kBel = '\x07';
// A control sequence whose parameters run past this many bytes is garbage: it is
// dropped whole, up to its final byte, without holding its bytes.
constexpr std::size_t kMaxSequence = InputDecoder::kMaxHeldBytes - 1;
// Pasted text beyond this is dropped; the paste still ends where the terminal says.
constexpr std::size_t kMaxPaste = 1 << 20;
constexpr std::string_view kPasteEnd = "\x1b[201~";

// What decoding the front of the pending bytes gave.
struct Parsed {
  bool complete = false;     // false: wait for more bytes
  std::size_t consumed = 0;  // bytes used up, with or without an event
  std::optional<Event> event;
  bool paste_start = false;
  // The rest of this sequence, up to its end, is skipped: a control sequence ends
  // at its final byte, an operating system command at BEL or ST.
  enum class Overlong : std::uint8_t { No, Control, Command } overlong = Overlong::No;
};

Parsed incomplete() { return {}; }
Parsed dropped(std::size_t n) { return {true, n, std::nullopt, false, Parsed::Overlong::No}; }
Parsed overlong(std::size_t n, Parsed::Overlong kind = Parsed::Overlong::Control) {
  return {true, n, std::nullopt, false, kind};
}
Parsed event(std::size_t n, Event e) {
  return {true, n, std::move(e), false, Parsed::Overlong::No};
}
Parsed key(std::size_t n, Key k, std::uint8_t mods = kNoModifier) {
  return event(n, KeyEvent::special(k, mods));
}

KeyEvent function_key(std::uint8_t number, std::uint8_t mods) {
  KeyEvent e = KeyEvent::special(Key::Function, mods);
  e.function = number;
  return e;
}

// xterm's modifier parameter is 1 plus the bits shift 1, alt 2, control 4, super 8.
std::uint8_t modifiers_of(unsigned param) {
  return param >= 2 ? static_cast<std::uint8_t>((param - 1) & 0x0FU) : std::uint8_t{0};
}

// Numbers separated by ';' (a ':' sub-parameter keeps its first part). Missing
// numbers are 0; huge ones are capped rather than overflowing.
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

Parsed mouse(std::size_t n, unsigned code, unsigned x, unsigned y, bool released) {
  MouseEvent m;
  m.button = static_cast<std::uint8_t>(code & 0x03U);
  m.mods = static_cast<std::uint8_t>(((code & 4U) ? kShift : 0) | ((code & 8U) ? kAlt : 0) |
                                     ((code & 16U) ? kControl : 0));
  m.column = static_cast<std::uint16_t>(std::min(x > 0 ? x - 1 : 0, 65535U));
  m.row = static_cast<std::uint16_t>(std::min(y > 0 ? y - 1 : 0, 65535U));
  if (code & 64U) {
    m.kind = m.button == 0   ? MouseEvent::Kind::ScrollUp
             : m.button == 1 ? MouseEvent::Kind::ScrollDown
                             : MouseEvent::Kind::Other;
  } else if (code & 32U) {
    m.kind = m.button == 3 ? MouseEvent::Kind::Move : MouseEvent::Kind::Drag;
  } else if (released || m.button == 3) {
    m.kind = MouseEvent::Kind::Release;
  } else {
    m.kind = MouseEvent::Kind::Press;
  }
  return event(n, m);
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

// ESC [ < Cb ; Cx ; Cy (M|m)
Parsed parse_sgr_mouse(std::string_view buf) {
  for (std::size_t i = 3; i < buf.size(); ++i) {
    const char c = buf[i];
    if (c == 'M' || c == 'm') {
      std::size_t count = 0;
      const auto v = numbers_of(buf.substr(3, i - 3), count);
      if (count != 3) return dropped(i + 1);
      return mouse(i + 1, v[0], v[1], v[2], c == 'm');
    }
    if (!((c >= '0' && c <= '9') || c == ';')) return dropped(i);
    if (i + 1 >= kMaxSequence) return overlong(i + 1);
  }
  return incomplete();
}

bool is_parameter_or_intermediate(char c) { return c >= 0x20 && c <= 0x3F; }
bool is_final(char c) { return c >= 0x40 && c <= 0x7E; }

// ESC [ followed by parameters, intermediates and one final byte. `at_end`: no
// further byte is coming, so a bare ESC [ is Alt with [.
Parsed parse_csi(std::string_view buf, bool at_end) {
  if (buf.size() < 3) {
    return at_end ? event(2, KeyEvent::character(U'[', kAlt)) : incomplete();
  }
  if (buf[2] == '<') return parse_sgr_mouse(buf);
  if (buf[2] == 'M') {  // X10: three raw bytes, each offset by 32
    if (buf.size() < 6) return incomplete();
    auto raw = [&buf](std::size_t i) { return static_cast<unsigned char>(buf[i]) - 32U; };
    return mouse(6, raw(3), raw(4), raw(5), false);
  }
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
  if (final == 'M' || final == 'm') {  // urxvt's 1015 form: ESC [ Cb ; Cx ; Cy M
    if (count != 3) return dropped(n);
    return mouse(n, v[0] >= 32 ? v[0] - 32 : v[0], v[1], v[2], false);
  }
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

Parsed parse_one(std::string_view buf, bool at_end);
Parsed parse_alt(std::string_view buf, bool at_end);

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One channel of an X colour (rgb:RRRR/GGGG/BBBB): 1 to 4 hex digits, scaled to 16 bits
// the way X does it (f is 0xffff, 80 is 0x8080).
std::optional<std::uint16_t> channel_of(std::string_view digits) {
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    const int d = hex_digit(c);
    if (d < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(d);
  }
  const std::uint32_t max = (1U << (4 * digits.size())) - 1;
  return static_cast<std::uint16_t>((value * 0xFFFFU + max / 2) / max);
}

// "11;rgb:R/G/B" or "11;rgba:R/G/B/A", the background colour's answer.
std::optional<BackgroundColorEvent> background_of(std::string_view body) {
  std::size_t channels = 0;
  if (body.starts_with("11;rgb:")) {
    body.remove_prefix(7);
    channels = 3;
  } else if (body.starts_with("11;rgba:")) {
    body.remove_prefix(8);
    channels = 4;
  } else {
    return std::nullopt;
  }
  std::array<std::uint16_t, 4> values{};
  for (std::size_t i = 0; i < channels; ++i) {
    const std::size_t slash = i + 1 < channels ? body.find('/') : body.size();
    if (slash == std::string_view::npos) return std::nullopt;
    const auto value = channel_of(body.substr(0, slash));
    if (!value) return std::nullopt;
    values[i] = *value;
    body.remove_prefix(std::min(body.size(), slash + 1));
  }
  return BackgroundColorEvent{values[0], values[1], values[2]};
}

// True when `body`, what follows ESC ], is or begins the background colour's answer.
bool starts_our_answer(std::string_view body) {
  constexpr std::string_view kAnswer = "11;";
  return body.size() < kAnswer.size() ? kAnswer.starts_with(body) : body.starts_with(kAnswer);
}

// ESC ] digits ... ended by BEL or ST (ESC \): an operating system command, here
// the terminal's answer to a question. ESC ] followed by anything but a digit is
// Alt with ] and a key of its own, as before.
Parsed parse_osc(std::string_view buf, bool at_end) {
  if (buf.size() < 3) {
    return at_end ? event(2, KeyEvent::character(U']', kAlt)) : incomplete();
  }
  if (buf[2] < '0' || buf[2] > '9') return parse_alt(buf, at_end);
  for (std::size_t i = 2; i < buf.size(); ++i) {
    std::size_t end = 0;
    if (buf[i] == kBel) {
      end = i + 1;
    } else if (buf[i] == kEsc) {
      if (i + 1 == buf.size()) return incomplete();
      if (buf[i + 1] != '\\') return dropped(i);  // cut short: restart at this ESC
      end = i + 2;
    }
    if (end != 0) {
      const auto background = background_of(buf.substr(2, i - 2));
      return background ? event(end, *background) : dropped(end);
    }
    if (i + 1 >= kMaxSequence) return overlong(i + 1, Parsed::Overlong::Command);
  }
  // Nothing more is coming right now: only the start of the one answer we ask for
  // (OSC 11) keeps waiting for its rest; anything else is Alt with ] and keys typed
  // quickly after it.
  if (at_end && !starts_our_answer(buf.substr(2))) return parse_alt(buf, at_end);
  return incomplete();
}

// ESC followed by a byte that starts no sequence: that key with alt held.
Parsed parse_alt(std::string_view buf, bool at_end) {
  Parsed inner = parse_one(buf.substr(1), at_end);
  if (!inner.complete) return inner;
  inner.consumed += 1;
  if (inner.event) {
    if (auto* k = std::get_if<KeyEvent>(&*inner.event)) k->mods |= kAlt;
  }
  return inner;
}

// A lone ESC waits for what follows, unless nothing is coming: then it is Esc.
Parsed parse_escape(std::string_view buf, bool at_end) {
  if (buf.size() == 1) return at_end ? key(1, Key::Esc) : incomplete();
  if (buf[1] == '[') return parse_csi(buf, at_end);
  if (buf[1] == 'O') return parse_ss3(buf, at_end);
  if (buf[1] == ']') return parse_osc(buf, at_end);
  if (buf[1] == kEsc) return parse_escape_escape(buf, at_end);
  return parse_alt(buf, at_end);
}

Parsed parse_utf8(std::string_view buf) {
  const auto lead = static_cast<unsigned char>(buf[0]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (buf.size() < length && lead >= 0xC2 && lead <= 0xF4) {
    const bool continuing = std::all_of(buf.begin() + 1, buf.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U;
    });
    if (continuing) return incomplete();
  }
  const Decoded d = decode_utf8(buf);
  if (d.ch == U'\uFFFD' && buf.substr(0, d.length) != "\uFFFD") return dropped(d.length);
  return event(d.length, KeyEvent::character(d.ch));
}

Parsed parse_one(std::string_view buf, bool at_end) {
  const auto b = static_cast<unsigned char>(buf[0]);
  switch (b) {
    case 0x1b:
      return parse_escape(buf, at_end);
    case '\r':
      return key(1, Key::Enter);
    case '\t':
      return key(1, Key::Tab);
    case 0x7f:
    case 0x08:
      return key(1, Key::Backspace);
    case 0x00:
      return event(1, KeyEvent::character(U' ', kControl));
    default:
      break;
  }
  if (b < 0x1b) return event(1, KeyEvent::character(U'a' + (b - 1), kControl));
  if (b < 0x20) return event(1, KeyEvent::character(U'4' + (b - 0x1c), kControl));
  if (b < 0x80) return event(1, KeyEvent::character(b));
  return parse_utf8(buf);
}

}  // namespace

void InputDecoder::feed(std::string_view bytes, std::vector<Event>& out, Clock::time_point now) {
  pending_.append(bytes);
  decode_pending(out, false);
  // Bytes of a paste, or its start: it is still alive now.
  if (in_paste_) paste_heard_ = now;
}

void InputDecoder::take_paste(std::vector<Event>& out) {
  const std::size_t end = pending_.find(kPasteEnd);
  // Keep back what could be the start of the end marker.
  const std::size_t usable =
      end != std::string::npos ? end
                               : pending_.size() - std::min(pending_.size(), kPasteEnd.size() - 1);
  paste_.append(pending_, 0, std::min(usable, kMaxPaste - std::min(kMaxPaste, paste_.size())));
  if (end == std::string::npos) {
    pending_.erase(0, usable);
    return;
  }
  pending_.erase(0, end + kPasteEnd.size());
  out.emplace_back(PasteEvent{std::move(paste_)});
  paste_.clear();
  in_paste_ = false;
}

void InputDecoder::decode_pending(std::vector<Event>& out, bool at_end) {
  std::size_t at = 0;
  while (true) {
    if (in_paste_) {
      pending_.erase(0, at);
      at = 0;
      take_paste(out);
      if (in_paste_) return;
      continue;
    }
    if (skipping_ == Skip::Control) {
      // The rest of an over-long sequence: its parameters go, its final byte
      // ends it, and any other byte cuts it short and is decoded as itself.
      while (at < pending_.size() && is_parameter_or_intermediate(pending_[at])) ++at;
      if (at == pending_.size()) break;
      if (is_final(pending_[at])) ++at;
      skipping_ = Skip::None;
      continue;
    }
    if (skipping_ == Skip::Command) {
      // The rest of an over-long command: everything up to BEL or ST goes; an ESC
      // that starts no ST cuts it short and is decoded as itself.
      while (at < pending_.size() && pending_[at] != kBel && pending_[at] != kEsc) ++at;
      if (at == pending_.size()) break;
      if (pending_[at] == kBel) {
        ++at;
      } else if (at + 1 == pending_.size()) {
        break;  // an ESC whose next byte tells whether it is ST
      } else if (pending_[at + 1] == '\\') {
        at += 2;
      }
      skipping_ = Skip::None;
      continue;
    }
    if (at >= pending_.size()) break;
    Parsed parsed = parse_one(std::string_view(pending_).substr(at), at_end);
    if (!parsed.complete) break;
    at += parsed.consumed;
    if (parsed.event) out.push_back(std::move(*parsed.event));
    in_paste_ = parsed.paste_start;
    skipping_ = parsed.overlong == Parsed::Overlong::Control   ? Skip::Control
                : parsed.overlong == Parsed::Overlong::Command ? Skip::Command
                                                               : Skip::None;
  }
  pending_.erase(0, at);
}

void InputDecoder::flush(std::vector<Event>& out) {
  if (!in_paste_) decode_pending(out, true);
}

void InputDecoder::expire(std::vector<Event>& out, Clock::time_point now) {
  if (in_paste_) {
    // Its bytes are never keys: a paste still waiting is left alone, one that
    // waited long enough is given up whole.
    if (now - paste_heard_ < kPasteWait) return;
    paste_ = std::string();
    pending_.clear();  // what could have been the start of its end marker
    in_paste_ = false;
  }
  flush(out);
  pending_.clear();
  skipping_ = Skip::None;
}

}  // namespace tapewatch::term
