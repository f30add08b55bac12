#pragma once

#include <cstddef>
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

  // Decodes what `bytes` completes, appending the events to `out`.
  void feed(std::string_view bytes, std::vector<Event>& out);

  // No further byte is waiting right now: a lone Esc is the Esc key, ESC [ and
  // ESC O are Alt with [ and O. Longer unfinished sequences keep waiting for the
  // rest of their bytes.
  void flush(std::vector<Event>& out);

  // Nothing has arrived for a whole wait: whatever is unfinished will never be
  // finished. A cut-off paste is delivered as it is; anything else is dropped.
  void expire(std::vector<Event>& out);

  bool has_pending() const { return !pending_.empty() || in_paste_ || skipping_; }
  // Bytes held back now: an unfinished sequence, or the tail of a paste that
  // could be the start of its end marker. Never more than kMaxHeldBytes.
  std::size_t held_bytes() const { return pending_.size(); }

 private:
  // `at_end`: no further byte is coming right now (see flush).
  void decode_pending(std::vector<Event>& out, bool at_end);
  void take_paste(std::vector<Event>& out);

  std::string pending_;  // bytes of an unfinished sequence
  bool in_paste_ = false;
  bool skipping_ = false;  // inside an over-long sequence, until its final byte
  std::string paste_;      // text of the paste in progress
};

}  // namespace tapewatch::term
