// Bytes as a recording file, read both as plain lines and as zstd frames. Never
// a crash; every position the reader gives reads the same event again after a
// seek, as a jump relies on.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fail.hpp"
#include "replay/recording_reader.hpp"

namespace {

using tapewatch::fuzz::check;
using tapewatch::replay::Event;
using tapewatch::replay::Position;
using tapewatch::replay::RecordingReader;

void read_back(const std::string& path) {
  std::string error;
  auto reader = RecordingReader::open(path, error);
  check(reader != nullptr, "the file opens");
  std::vector<std::pair<Position, Event>> seen;
  Event event;
  Position at;
  while (reader->next(event, at)) {
    if (seen.size() < 16) seen.emplace_back(at, event);
  }
  for (const auto& [position, first] : seen) {
    reader->seek(position, first.time);
    check(reader->next(event, at), "a position reads again");
    check(at == position && event.kind == first.kind && event.time == first.time &&
              event.text == first.text,
          "a position reads the same event again");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string base = "/tmp/fuzz_replay_" + std::to_string(::getpid());
  for (const std::string& path : {base + ".jsonl", base + ".jsonl.zst"}) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    read_back(path);
  }
  return 0;
}
