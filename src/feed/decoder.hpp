#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "feed/message.hpp"

namespace tapewatch {

// Decodes feed texts with a reader of its own, kept between texts so that its
// buffers are reused. Each feed connection owns one: no reader outlives the
// connection or hides in another thread. After a text larger than
// kKeptReaderBytes the buffers it grew are given back, so one large snapshot
// does not pin its size for the rest of the day.
class FeedDecoder {
 public:
  static constexpr std::size_t kKeptReaderBytes = std::size_t{4} << 20U;

  FeedDecoder();
  ~FeedDecoder();
  FeedDecoder(FeedDecoder&&) noexcept;
  FeedDecoder& operator=(FeedDecoder&&) noexcept;

  // As decode_ws_message.
  DecodeResult decode(std::string_view text);

 private:
  struct Reader;
  std::unique_ptr<Reader> reader_;
};

}  // namespace tapewatch
