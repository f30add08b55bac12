#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <system_error>
#include <vector>

#include "term/event.hpp"
#include "term/input.hpp"
#include "term/terminal.hpp"

namespace tapewatch::term {

// Events from the terminal's input, one at a time: what one read decodes into
// several events is handed out over the following calls without waiting.
class EventReader {
 public:
  explicit EventReader(Terminal& terminal) : terminal_(terminal) {}

  // The next event, waiting up to `timeout` for input; none when nothing came.
  std::optional<Event> next(std::chrono::milliseconds timeout, std::error_code& error);

  // Hands `events` out again, in their order, before anything read later.
  void put_back(const std::vector<Event>& events) {
    queued_.insert(queued_.begin(), events.begin(), events.end());
  }

 private:
  std::optional<Event> pop();

  Terminal& terminal_;
  InputDecoder decoder_;
  std::deque<Event> queued_;
};

}  // namespace tapewatch::term
