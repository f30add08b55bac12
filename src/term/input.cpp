#include "term/input.hpp"

#include <algorithm>

#include "term/input_parse.hpp"
#include "term/utf8.hpp"

namespace tapewatch::term {

namespace input {

namespace {

// Pasted text beyond this is dropped; the paste still ends where the terminal says.
constexpr std::size_t kMaxPaste = 1 << 20;
constexpr std::string_view kPasteEnd = "\x1b[201~";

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
  // The start of a character whose other bytes are still on their way.
  if (sequence_length(buf[0]) > buf.size() &&
      std::all_of(buf.begin() + 1, buf.end(), is_continuation_byte)) {
    return incomplete();
  }
  const Decoded d = decode_utf8(buf);
  if (d.ch == U'\uFFFD' && buf.substr(0, d.length) != "\uFFFD") return dropped(d.length);
  return event(d.length, KeyEvent::character(d.ch));
}

}  // namespace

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

}  // namespace input

using namespace input;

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
