#include "replay/line_source.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tapewatch::replay {

namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::array<char, 4> kFrameMagic{'\x28', '\xB5', '\x2F', '\xFD'};  // 0xFD2FB528, LE

std::size_t read_some(int fd, char* into, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, into, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return 0;  // a read error ends the file here
  }
}

}  // namespace

struct LineSource::Zstd {
  ZSTD_DCtx* context = ZSTD_createDCtx();
  std::vector<char> in = std::vector<char>(ZSTD_DStreamInSize());
  ZSTD_inBuffer input{in.data(), 0, 0};
  std::uint64_t in_offset = 0;    // file offset of in[0]
  std::uint64_t frame_start = 0;  // file offset of the frame being decompressed
  std::uint64_t frame_out = 0;    // bytes it gave so far
  std::uint64_t discard = 0;      // bytes still to drop after a seek into the frame
  bool frame_open = false;        // some of the frame has been given to zstd
  bool frame_done = false;        // the frame ended with the bytes in out_

  ~Zstd() { ZSTD_freeDCtx(context); }
};

std::unique_ptr<LineSource> LineSource::open(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<LineSource>(new LineSource(fd, path.ends_with(".zst")));
}

LineSource::LineSource(int fd, bool zstd) : fd_(fd) {
  if (zstd) zstd_ = std::make_unique<Zstd>();
}

LineSource::~LineSource() { ::close(fd_); }

bool LineSource::next(std::string_view& line, Position& at) {
  for (;;) {
    if (out_pos_ < out_.size()) {
      const std::size_t from = out_pos_;
      const std::size_t end = out_.find('\n', from);
      const Position here{out_at_.frame, out_at_.skip + from};
      if (end == std::string::npos) {
        if (pending_.empty() && !pending_overlong_) pending_at_ = here;
        if (pending_.size() + (out_.size() - from) > kMaxLine) {
          pending_overlong_ = true;
          pending_.clear();
        } else if (!pending_overlong_) {
          pending_.append(out_, from, std::string::npos);
        }
        out_pos_ = out_.size();
        continue;
      }
      out_pos_ = end + 1;
      if (pending_overlong_) {
        pending_overlong_ = false;
        ++skipped_.unreadable;
        continue;
      }
      if (pending_.empty()) {
        line = std::string_view(out_).substr(from, end - from);
        at = here;
      } else {
        line_.swap(pending_);
        pending_.clear();
        line_.append(out_, from, end - from);
        line = line_;
        at = pending_at_;
      }
      return true;
    }
    if (!refill()) {
      drop_pending();  // the file ended inside it
      return false;
    }
  }
}

void LineSource::drop_pending() {
  if (!pending_.empty() || pending_overlong_) ++skipped_.cut_off;
  pending_.clear();
  pending_overlong_ = false;
}

bool LineSource::refill() { return zstd_ ? refill_zstd() : refill_plain(); }

bool LineSource::refill_plain() {
  const std::uint64_t at = out_at_.skip + out_.size();
  out_.resize(kChunk);
  const std::size_t n = read_some(fd_, out_.data(), kChunk);
  out_.resize(n);
  out_pos_ = 0;
  out_at_ = {0, at};
  return n > 0;
}

bool LineSource::refill_zstd() {
  Zstd& z = *zstd_;
  out_.resize(ZSTD_DStreamOutSize());
  for (;;) {
    if (z.frame_done) {
      // Frames hold whole lines: one left open at a frame's end was cut off.
      drop_pending();
      z.frame_done = false;
    }
    if (z.input.pos == z.input.size) {
      z.in_offset += z.input.size;
      const std::size_t n = read_some(fd_, z.in.data(), z.in.size());
      z.input = {z.in.data(), n, 0};
      if (n == 0) {
        if (z.frame_open) ++skipped_.bad_frames;  // the file ends inside a frame
        z.frame_open = false;
        out_.clear();
        out_pos_ = 0;
        return false;
      }
    }
    if (!z.frame_open) {
      z.frame_start = z.in_offset + z.input.pos;
      z.frame_out = 0;
      z.frame_open = true;
    }
    ZSTD_outBuffer output{out_.data(), out_.size(), 0};
    const std::size_t ret = ZSTD_decompressStream(z.context, &output, &z.input);
    if (ZSTD_isError(ret) != 0U) {
      ++skipped_.bad_frames;
      drop_pending();
      resync(z.frame_start + 1);
      continue;
    }
    const std::uint64_t given = z.frame_out;
    z.frame_out += output.pos;
    if (ret == 0) {
      z.frame_open = false;
      z.frame_done = true;
    }
    const auto keep_from = static_cast<std::size_t>(std::min<std::uint64_t>(z.discard, output.pos));
    z.discard -= keep_from;
    if (output.pos > keep_from) {
      out_.resize(output.pos);
      out_pos_ = keep_from;
      out_at_ = {z.frame_start, given};
      return true;
    }
  }
}

void LineSource::resync(std::uint64_t after) {
  Zstd& z = *zstd_;
  ZSTD_DCtx_reset(z.context, ZSTD_reset_session_only);
  z.frame_open = false;
  z.frame_done = false;
  z.discard = 0;
  std::vector<char> chunk(kChunk + kFrameMagic.size());
  std::uint64_t offset = after;
  ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET);
  std::size_t carried = 0;
  for (;;) {
    const std::size_t n = read_some(fd_, chunk.data() + carried, kChunk);
    const std::size_t size = carried + n;
    const auto found = std::search(chunk.begin(), chunk.begin() + static_cast<long>(size),
                                   kFrameMagic.begin(), kFrameMagic.end());
    if (found != chunk.begin() + static_cast<long>(size)) {
      const std::uint64_t magic_at = offset + static_cast<std::uint64_t>(found - chunk.begin());
      ::lseek(fd_, static_cast<off_t>(magic_at), SEEK_SET);
      z.in_offset = magic_at;
      z.input = {z.in.data(), 0, 0};
      return;
    }
    if (n == 0) {
      ::lseek(fd_, 0, SEEK_END);
      z.in_offset = offset + size;
      z.input = {z.in.data(), 0, 0};
      return;
    }
    // The magic may straddle two reads: keep the last three bytes.
    carried = std::min<std::size_t>(size, kFrameMagic.size() - 1);
    std::memmove(chunk.data(), chunk.data() + size - carried, carried);
    offset += size - carried;
  }
}

void LineSource::seek(Position at) {
  pending_.clear();
  pending_overlong_ = false;
  out_.clear();
  out_pos_ = 0;
  if (!zstd_) {
    ::lseek(fd_, static_cast<off_t>(at.skip), SEEK_SET);
    out_at_ = {0, at.skip};
    return;
  }
  Zstd& z = *zstd_;
  ZSTD_DCtx_reset(z.context, ZSTD_reset_session_only);
  ::lseek(fd_, static_cast<off_t>(at.frame), SEEK_SET);
  z.in_offset = at.frame;
  z.input = {z.in.data(), 0, 0};
  z.frame_open = false;
  z.frame_done = false;
  z.discard = at.skip;
}

}  // namespace tapewatch::replay
