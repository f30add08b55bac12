#pragma once

#include <memory>
#include <string>

#include "replay/event.hpp"
#include "replay/line_source.hpp"
#include "replay/parse_line.hpp"

namespace tapewatch::replay {

// The events of a recording in file order, each with where its line starts.
// Skips, and counts, every line it cannot use: unreadable ones, lines before
// the first start line, and lines earlier than the one before them in their run.
class RecordingReader {
 public:
  // Opens `path`; null with the reason in `error` when it cannot be opened.
  static std::unique_ptr<RecordingReader> open(const std::string& path, std::string& error);

  // The next usable event; false at the end of the file.
  bool next(Event& event, Position& at);

  // Reads on from the line at `at`, an event of a run that was read at `time`.
  void seek(Position at, RecordedTime time);

  SkipCounts skipped() const;

 private:
  explicit RecordingReader(std::unique_ptr<LineSource> lines) : lines_(std::move(lines)) {}

  std::unique_ptr<LineSource> lines_;
  LineParser parser_;
  bool in_run_ = false;
  RecordedTime last_{};
  SkipCounts skipped_;  // what the lines themselves do not tell the source
};

}  // namespace tapewatch::replay
