#include "replay/recording_reader.hpp"

#include <string_view>
#include <utility>

namespace tapewatch::replay {

namespace {

// Where a line that does not read may hold a whole line after a cut-off one: a
// run appended to a file whose last line was never finished.
constexpr std::string_view kLineOpening = R"({"t":")";

}  // namespace

std::unique_ptr<RecordingReader> RecordingReader::open(const std::string& path,
                                                       std::string& error) {
  auto lines = LineSource::open(path, error);
  if (!lines) return nullptr;
  return std::unique_ptr<RecordingReader>(new RecordingReader(std::move(lines)));
}

bool RecordingReader::next(Event& event, Position& at) {
  std::string_view line;
  while (lines_->next(line, at)) {
    if (!parser_.parse(line, event)) {
      ++skipped_.unreadable;
      const std::size_t again = line.find(kLineOpening, 1);
      if (again == std::string_view::npos) continue;
      // The part before it was cut off; the rest may be a whole line.
      at.skip += again;
      if (!parser_.parse(line.substr(again), event)) continue;
    }
    if (event.kind == EventKind::start) {
      in_run_ = true;
    } else if (!in_run_) {
      ++skipped_.outside_run;
      continue;
    } else if (event.time < last_) {
      ++skipped_.out_of_order;
      continue;
    }
    last_ = event.time;
    return true;
  }
  return false;
}

void RecordingReader::seek(Position at, RecordedTime time) {
  lines_->seek(at);
  in_run_ = true;
  last_ = time;
}

SkipCounts RecordingReader::skipped() const {
  SkipCounts all = lines_->skipped();
  all.unreadable += skipped_.unreadable;
  all.out_of_order += skipped_.out_of_order;
  all.outside_run += skipped_.outside_run;
  return all;
}

}  // namespace tapewatch::replay

namespace tapewatch::replay {

namespace {

void add_count(std::string& text, std::uint64_t count, std::string_view one, std::string_view many,
               std::string_view why) {
  if (count == 0) return;
  text += text.empty() ? "skipped " : ", ";
  text +=
      std::to_string(count) + " " + std::string(count == 1 ? one : many) + " " + std::string(why);
}

}  // namespace

std::string describe(const SkipCounts& skipped) {
  std::string text;
  add_count(text, skipped.unreadable, "line", "lines", "that could not be read");
  add_count(text, skipped.cut_off, "line", "lines", "cut off");
  add_count(text, skipped.out_of_order, "line", "lines", "out of time order");
  add_count(text, skipped.outside_run, "line", "lines", "before the first start line");
  add_count(text, skipped.bad_frames, "zstd frame", "zstd frames", "damaged or cut off");
  return text;
}

}  // namespace tapewatch::replay
