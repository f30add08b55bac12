#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tapewatch::record {

// Turns lines into the bytes of the file: as they are for a plain file, zstd
// frames for one whose name ends in ".zst". A frame holds whole lines and ends
// only when asked, so whatever was written before a killed process stopped reads
// back frame by frame.
class FrameEncoder {
 public:
  virtual ~FrameEncoder() = default;
  // Adds whole lines to the frame under way, appending to `out` whatever bytes
  // of it are ready.
  virtual void add(std::string_view lines, std::string& out) = 0;
  // Ends the frame under way (nothing when it is empty), appending its last bytes.
  virtual void end_frame(std::string& out) = 0;
};

std::unique_ptr<FrameEncoder> plain_encoder();
// Frames with a checksum each.
std::unique_ptr<FrameEncoder> zstd_encoder();

// Whether a recording at `path` is compressed: its name ends in ".zst".
bool compressed_name(std::string_view path);

}  // namespace tapewatch::record
