#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "replay/event.hpp"

namespace tapewatch::replay {

// Reads one recording line (without its "\n") into `event`; false when the line
// is not one: not JSON, not an object whose first member is a good "t" and whose
// second and last names a known kind with a value of its shape.
class LineParser {
 public:
  LineParser();
  ~LineParser();
  LineParser(const LineParser&) = delete;
  LineParser& operator=(const LineParser&) = delete;

  bool parse(std::string_view line, Event& event);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// "2026-12-17T14:30:05.123456Z", exactly so; nothing else.
std::optional<RecordedTime> parse_recorded_time(std::string_view text);
// The same form back, for tests and messages.
std::string format_recorded_time(RecordedTime time);

}  // namespace tapewatch::replay
