#pragma once

// What the input decoder's parts share: the result of decoding the front of the
// pending bytes, and the parsers of each family of sequences (keys and control
// sequences, mouse reports, the terminal's replies). Private to term/input*.cpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "term/event.hpp"
#include "term/input.hpp"

namespace tapewatch::term::input {

inline constexpr char kEsc = '\x1b';
inline constexpr char kBel = '\x07';
// A control sequence whose parameters run past this many bytes is garbage: it is
// dropped whole, up to its final byte, without holding its bytes.
inline constexpr std::size_t kMaxSequence = InputDecoder::kMaxHeldBytes - 1;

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

inline Parsed incomplete() { return {}; }
inline Parsed dropped(std::size_t n) {
  return {true, n, std::nullopt, false, Parsed::Overlong::No};
}
inline Parsed overlong(std::size_t n, Parsed::Overlong kind = Parsed::Overlong::Control) {
  return {true, n, std::nullopt, false, kind};
}
inline Parsed event(std::size_t n, Event e) {
  return {true, n, std::move(e), false, Parsed::Overlong::No};
}
inline Parsed key(std::size_t n, Key k, std::uint8_t mods = kNoModifier) {
  return event(n, KeyEvent::special(k, mods));
}

inline bool is_parameter_or_intermediate(char c) { return c >= 0x20 && c <= 0x3F; }
inline bool is_final(char c) { return c >= 0x40 && c <= 0x7E; }

// Numbers separated by ';' (a ':' sub-parameter keeps its first part). Missing
// numbers are 0; huge ones are capped rather than overflowing.
std::array<unsigned, 4> numbers_of(std::string_view params, std::size_t& count);

// Each parser decodes the front of `buf`, which starts with the bytes that chose
// it. `at_end`: no further byte is coming right now.
Parsed parse_one(std::string_view buf, bool at_end);            // any byte (input.cpp)
Parsed parse_alt(std::string_view buf, bool at_end);            // ESC and a key (input.cpp)
Parsed parse_csi(std::string_view buf, bool at_end);            // ESC [ (input_keys.cpp)
Parsed parse_ss3(std::string_view buf, bool at_end);            // ESC O (input_keys.cpp)
Parsed parse_escape_escape(std::string_view buf, bool at_end);  // ESC ESC (input_keys.cpp)
Parsed parse_sgr_mouse(std::string_view buf);                   // ESC [ < (input_mouse.cpp)
Parsed parse_x10_mouse(std::string_view buf);                   // ESC [ M (input_mouse.cpp)
// urxvt's 1015 form, ESC [ Cb ; Cx ; Cy M, from its numbers (input_mouse.cpp).
Parsed parse_1015_mouse(std::size_t n, const std::array<unsigned, 4>& v, std::size_t count);
Parsed parse_osc(std::string_view buf, bool at_end);  // ESC ] (input_replies.cpp)

}  // namespace tapewatch::term::input
