#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "term/input_parse.hpp"

namespace tapewatch::term::input {

namespace {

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

}  // namespace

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

}  // namespace tapewatch::term::input
