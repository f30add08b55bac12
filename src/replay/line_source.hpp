#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "replay/event.hpp"

namespace tapewatch::replay {

// The lines of a recording file, one at a time, in bounded memory: a buffer of
// the file (or of its decompressed frames) and the line at hand. A name ending
// in ".zst" is read as zstd frames; a frame that is damaged or cut off is
// skipped by searching the file for the next frame's magic number, so a run
// appended after a killed one still reads.
class LineSource {
 public:
  // Lines longer than this are skipped as unreadable, unread.
  static constexpr std::size_t kMaxLine = std::size_t{64} << 20U;

  // Opens `path`; on failure returns null with the reason in `error`.
  static std::unique_ptr<LineSource> open(const std::string& path, std::string& error);
  ~LineSource();
  LineSource(const LineSource&) = delete;
  LineSource& operator=(const LineSource&) = delete;

  // The next whole line, without its "\n", and where it starts; false at the end
  // of the file. The view lasts until the next call.
  bool next(std::string_view& line, Position& at);

  // Reads on from the line that starts at `at` (a position `next` gave).
  void seek(Position at);

  // Lines cut off and frames skipped so far (counted in `unreadable`,
  // `cut_off` and `bad_frames`).
  const SkipCounts& skipped() const { return skipped_; }

 private:
  struct Zstd;
  LineSource(int fd, bool zstd);

  bool refill();
  bool refill_plain();
  bool refill_zstd();
  void drop_pending();
  void resync(std::uint64_t after);

  int fd_;
  std::unique_ptr<Zstd> zstd_;
  std::string out_;  // file or decompressed bytes not yet split into lines
  std::size_t out_pos_ = 0;
  Position out_at_;      // where out_[0] is
  std::string pending_;  // the start of a line whose end is not read yet
  Position pending_at_;
  bool pending_overlong_ = false;
  std::string line_;
  SkipCounts skipped_;
};

}  // namespace tapewatch::replay
