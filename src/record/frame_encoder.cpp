#include "record/frame_encoder.hpp"

#include <zstd.h>

#include <stdexcept>
#include <vector>

namespace tapewatch::record {

namespace {

class PlainEncoder final : public FrameEncoder {
 public:
  void add(std::string_view lines, std::string& out) override { out.append(lines); }
  void end_frame(std::string&) override {}
};

class ZstdEncoder final : public FrameEncoder {
 public:
  ZstdEncoder() : context_(ZSTD_createCCtx()) {
    if (context_ == nullptr) throw std::bad_alloc();
    ZSTD_CCtx_setParameter(context_, ZSTD_c_compressionLevel, kLevel);
    ZSTD_CCtx_setParameter(context_, ZSTD_c_checksumFlag, 1);
  }
  ~ZstdEncoder() override { ZSTD_freeCCtx(context_); }
  ZstdEncoder(const ZstdEncoder&) = delete;
  ZstdEncoder& operator=(const ZstdEncoder&) = delete;

  void add(std::string_view lines, std::string& out) override {
    if (lines.empty()) return;
    in_frame_ = true;
    run(lines, ZSTD_e_continue, out);
  }

  void end_frame(std::string& out) override {
    if (!in_frame_) return;
    run({}, ZSTD_e_end, out);
    in_frame_ = false;
  }

 private:
  // Level 1: the writer keeps pace with a flood on a small machine, and lines of
  // one feed repeat so much that it still shrinks them several times over.
  static constexpr int kLevel = 1;

  // Through a block of the size zstd suggests, appending only what it produced.
  void run(std::string_view lines, ZSTD_EndDirective mode, std::string& out) {
    ZSTD_inBuffer in{lines.data(), lines.size(), 0};
    while (true) {
      ZSTD_outBuffer target{block_.data(), block_.size(), 0};
      const std::size_t left = ZSTD_compressStream2(context_, &target, &in, mode);
      if (ZSTD_isError(left)) throw std::runtime_error(ZSTD_getErrorName(left));
      out.append(block_.data(), target.pos);
      const bool done = mode == ZSTD_e_end ? left == 0 : in.pos == in.size;
      if (done) return;
    }
  }

  ZSTD_CCtx* context_;
  std::vector<char> block_ = std::vector<char>(ZSTD_CStreamOutSize());
  bool in_frame_ = false;
};

}  // namespace

std::unique_ptr<FrameEncoder> plain_encoder() { return std::make_unique<PlainEncoder>(); }

std::unique_ptr<FrameEncoder> zstd_encoder() { return std::make_unique<ZstdEncoder>(); }

bool compressed_name(std::string_view path) { return path.ends_with(".zst"); }

}  // namespace tapewatch::record
