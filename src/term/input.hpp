#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "term/event.hpp"

namespace tapewatch::term {

// Turns the bytes a terminal sends into events. Bytes may arrive split anywhere: an
// unfinished sequence waits in the decoder for the next bytes. Invalid sequences are
// dropped, never thrown, and nothing waits forever (see flush and expire).
class InputDecoder {
 public:
  // The most bytes of an unfinished sequence ever held back: longer sequences
  // are dropped whole, up to their final byte, as their bytes arrive.
  static constexpr std::size_t kMaxHeldBytes = 64;

  using Clock = std::chrono::steady_clock;
  // How long a paste waits in silence for the rest of its bytes: pastes over a slow
  // link (ssh) pause for longer than a key sequence ever does.
  static constexpr std::chrono::seconds kPasteWait{3};

  // Decodes what `bytes` completes, appending the events to `out`. `now` is when
  // the bytes arrived.
  void feed(std::string_view bytes, std::vector<Event>& out, Clock::time_point now = Clock::now());

  // No further byte is waiting right now: a lone Esc is the Esc key, ESC [ and
  // ESC O are Alt with [ and O. Longer unfinished sequences keep waiting for the
  // rest of their bytes.
  void flush(std::vector<Event>& out);

  // Nothing has arrived for a whole wait: whatever is unfinished will never be
  // finished, and is dropped. A paste is the exception: its bytes are never keys,
  // and it waits for its end marker until kPasteWait has passed since its last
  // byte (`now` is the time of the call); then it is dropped whole.
  void expire(std::vector<Event>& out, Clock::time_point now = Clock::now());

  bool has_pending() const { return !pending_.empty() || in_paste_ || skipping_ != Skip::None; }
  // Bytes held back now: an unfinished sequence, or the tail of a paste that
  // could be the start of its end marker. Never more than kMaxHeldBytes.
  std::size_t held_bytes() const { return pending_.size(); }

 private:
  // `at_end`: no further byte is coming right now (see flush).
  void decode_pending(std::vector<Event>& out, bool at_end);
  void take_paste(std::vector<Event>& out);

  // Inside an over-long sequence, until its end: a control sequence's final byte,
  // or the BEL or ST (ESC \) that ends an operating system command.
  enum class Skip : std::uint8_t { None, Control, Command };

  std::string pending_;  // bytes of an unfinished sequence
  bool in_paste_ = false;
  Skip skipping_ = Skip::None;
  std::string paste_;                // text of the paste in progress
  Clock::time_point paste_heard_{};  // when the paste in progress last sent bytes
};

}  // namespace tapewatch::term
