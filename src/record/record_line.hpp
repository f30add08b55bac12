#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "wire/attempt_end.hpp"

namespace tapewatch::record {

using WallTime = std::chrono::system_clock::time_point;

// What the start line of a run says: the program's version, the transport as the
// connection box names it, and the URL with no trace of the API key.
struct RunStart {
  std::string version;
  std::string transport;
  std::string url;
};

// Writes the lines of a recording, one JSON object each, ending in "\n". Keeps
// the text of the last whole second, so that a line costs no calendar
// arithmetic; one per thread.
class LineWriter {
 public:
  void start(std::string& out, WallTime t, const RunStart& run);
  void attempt(std::string& out, WallTime t);
  void connected(std::string& out, WallTime t, bool open);
  void message(std::string& out, WallTime t, std::string_view text);
  void binary(std::string& out, WallTime t);
  void close(std::string& out, WallTime t, std::string_view text);
  void ended(std::string& out, WallTime t, const AttemptEnd& why, std::int64_t retry_ms);
  void gap(std::string& out, WallTime t, std::uint64_t dropped, WallTime from, WallTime to);

 private:
  // Opens a line: {"t":"...",
  void open(std::string& out, WallTime t);
  // The time as "2026-12-17T14:30:05.123456Z", quotes included.
  void append_time(std::string& out, WallTime t);

  std::int64_t second_ = -1;  // the second `second_text_` says, since the epoch
  std::string second_text_;   // "2026-12-17T14:30:05."
};

// The enumerator's own name ("refused", "key_refused", ...).
std::string_view kind_name(AttemptEndKind kind);

}  // namespace tapewatch::record
