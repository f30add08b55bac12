/*
 * Turns three wire forms of mouse report into one MouseEvent. Each parser extracts a button code
 * and a 1-based position, and a shared helper maps them to an event. The SGR and X10 parsers read
 * the raw buffer and may ask for more bytes; the 1015 one gets numbers already split.
 */
#include <algorithm>

#include "term/input_parse.hpp"

namespace tapewatch::term::input {

namespace {

Parsed mouse(std::size_t n, unsigned code, unsigned x, unsigned y, bool released) {
  MouseEvent m;
  m.button = static_cast<std::uint8_t>(code & 0x03U);
  m.mods = static_cast<std::uint8_t>(((code & 4U) ? kShift : 0) | ((code & 8U) ? kAlt : 0) |
                                     ((code & 16U) ? kControl : 0));
  m.column = static_cast<std::uint16_t>(std::min(x > 0 ? x - 1 : 0, 65535U));
  m.row = static_cast<std::uint16_t>(std::min(y > 0 ? y - 1 : 0, 65535U));
  // The order matters: code 35 is motion with button 3, so it must become Move before the release
  // test sees that button.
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

}  // namespace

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
    // The offending byte is not consumed, so decoding restarts at it.
    if (!((c >= '0' && c <= '9') || c == ';')) return dropped(i);
    if (i + 1 >= kMaxSequence) return overlong(i + 1);
  }
  return incomplete();
}

// ESC [ M and three raw bytes, each offset by 32.
Parsed parse_x10_mouse(std::string_view buf) {
  if (buf.size() < 6) return incomplete();
  // Without the cast, bytes from 0x80 up would turn negative where char is signed.
  auto raw = [&buf](std::size_t i) { return static_cast<unsigned char>(buf[i]) - 32U; };
  return mouse(6, raw(3), raw(4), raw(5), false);
}

Parsed parse_1015_mouse(std::size_t n, const std::array<unsigned, 4>& v, std::size_t count) {
  if (count != 3) return dropped(n);
  // Here the code carries the X10 offset but the position does not: 32;5;3 is button 0 pressed at
  // column 4, row 2.
  return mouse(n, v[0] >= 32 ? v[0] - 32 : v[0], v[1], v[2], false);
}

}  // namespace tapewatch::term::input
