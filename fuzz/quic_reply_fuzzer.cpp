// Bytes of an authentication reply, pushed one at a time as the client reads them,
// then checked as UTF-8 as the client does. The line ends at the first line feed
// and is exactly the bytes before it; it is too large exactly when more than 4096
// bytes come before that line feed, and then at the 4097th byte.
#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fail.hpp"
#include "wire/quic_framing.hpp"

namespace {

using tapewatch::ReplyLine;
using tapewatch::fuzz::check;

// UTF-8 as Unicode defines it (no overlong forms, no surrogates, nothing past
// U+10FFFF), written out plainly to judge the fast check the client uses.
bool plainly_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;  // the allowed range of the second byte
    if (b < 0x80) {
      ++i;
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if (c < (k == 1 ? low : 0x80U) || c > (k == 1 ? high : 0xBFU)) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t line_feed = bytes.find('\n');
  const bool too_large = bytes.substr(0, line_feed).size() > tapewatch::kMaxReplyBytes;

  ReplyLine line;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const ReplyLine::Step step = line.push(bytes[i]);
    if (step == ReplyLine::Step::more) {
      check(i != line_feed, "the line feed did not end the line");
      continue;
    }
    if (step == ReplyLine::Step::too_large) {
      check(too_large && i == tapewatch::kMaxReplyBytes, "too large at the wrong byte");
      return 0;
    }
    check(i == line_feed && !too_large, "the line ended somewhere other than its line feed");
    check(line.text() == bytes.substr(0, line_feed),
          "the line is not the bytes before its line feed");
    const bool fast = simdjson::validate_utf8(line.text().data(), line.text().size());
    check(fast == plainly_utf8(line.text()), "the UTF-8 check disagrees with Unicode's rules");
    return 0;
  }
  // The stream ended first: no line feed, and not too many bytes to get here.
  check(line_feed == std::string_view::npos && !too_large, "the reply ran out without a verdict");
  return 0;
}
