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
  // Decodes what `bytes` completes, appending the events to `out`.
  void feed(std::string_view bytes, std::vector<Event>& out);

  // No further byte is waiting right now: a lone Esc is the Esc key. Longer
  // unfinished sequences keep waiting for the rest of their bytes.
  void flush(std::vector<Event>& out);

  // Nothing has arrived for a whole wait: whatever is unfinished will never be
  // finished. A cut-off paste is delivered as it is; anything else is dropped.
  void expire(std::vector<Event>& out);

  bool has_pending() const { return !pending_.empty() || in_paste_; }

 private:
  void decode_pending(std::vector<Event>& out);
  void take_paste(std::vector<Event>& out);

  std::string pending_;  // bytes of an unfinished sequence
  bool in_paste_ = false;
  std::string paste_;  // text of the paste in progress
};

}  // namespace tapewatch::term
