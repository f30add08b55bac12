#include "term/events.hpp"

#include <string>
#include <vector>

namespace tapewatch::term {

std::optional<Event> EventReader::pop() {
  if (queued_.empty()) return std::nullopt;
  Event e = std::move(queued_.front());
  queued_.pop_front();
  return e;
}

std::optional<Event> EventReader::next(std::chrono::milliseconds timeout, std::error_code& error) {
  if (!queued_.empty()) return pop();
  std::vector<Event> decoded;
  bool ready = false;
  if ((error = terminal_.wait_input(timeout, ready))) return std::nullopt;
  if (!ready) {
    // A whole wait passed in silence: an unfinished sequence never will be.
    decoder_.expire(decoded);
  } else {
    std::string bytes;
    if ((error = terminal_.read_input(bytes))) return std::nullopt;
    decoder_.feed(bytes, decoded);
    // A full read means the terminal had more to say than one read takes: the
    // sequence it cut is still coming, even if its rest has not arrived yet.
    if (decoder_.has_pending() && bytes.size() < Terminal::kReadBytes) {
      bool more = false;
      if ((error = terminal_.wait_input(std::chrono::milliseconds{0}, more))) return std::nullopt;
      if (!more) decoder_.flush(decoded);  // a lone Esc is the Esc key
    }
  }
  queued_.insert(queued_.end(), decoded.begin(), decoded.end());
  return pop();
}

}  // namespace tapewatch::term
