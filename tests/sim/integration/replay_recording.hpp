#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "feed/encode.hpp"
#include "support/recordings.hpp"

namespace tapewatch::test {

// A recording for the simulator to replay, written by the test and removed
// after it: a snapshot, an update and an after-hours list in its first 100 ms,
// a text that is no feed message, then two updates at 2 s, one of a new symbol.
class ReplayRecording {
 public:
  explicit ReplayRecording(const std::string& name)
      : path_((std::filesystem::temp_directory_path() /
               ("tapewatch_sim_replay_" + std::to_string(::getpid()) + "_" + name))
                  .string()) {
    std::string lines = start_line(0) + attempt_line(0) + connected_line(0);
    lines += msg_line(0, encode_ws_message(Snapshot{{row("A", 1), row("B", 1), row("C", 1)}}));
    lines += msg_line(0, encode_ws_message(Update{{row("A", 2)}}), 50'000);
    lines += msg_line(0, after_hours(), 80'000);
    lines += msg_line(0, "not a feed message", 90'000);
    for (const std::string& text : later_updates()) lines += msg_line(2, text);
    write_file(path_, lines);
  }
  ~ReplayRecording() { std::filesystem::remove(path_); }
  ReplayRecording(const ReplayRecording&) = delete;
  ReplayRecording& operator=(const ReplayRecording&) = delete;

  const std::string& path() const { return path_; }

  static SymbolRow row(const std::string& sym, std::int64_t vol) {
    SymbolRow r;
    r.sym = sym;
    r.name = "Name of " + sym;
    r.last = 12.5;
    r.chg = 3.25;
    r.vol = vol;
    return r;
  }
  // The rows from 100 ms to 2 s, in their order, and at the end.
  static std::vector<SymbolRow> early_rows() { return {row("A", 2), row("B", 1), row("C", 1)}; }
  static std::vector<SymbolRow> final_rows() {
    return {row("A", 2), row("B", 5), row("C", 1), row("D", 1)};
  }
  static std::string after_hours() {
    return encode_ws_message(AfterHoursGainers{{AhRow{"X", "Ex", 5, 4, 25, 100, 500}}});
  }
  static std::vector<std::string> later_updates() {
    return {encode_ws_message(Update{{row("B", 5)}}), encode_ws_message(Update{{row("D", 1)}})};
  }

 private:
  std::string path_;
};

}  // namespace tapewatch::test
