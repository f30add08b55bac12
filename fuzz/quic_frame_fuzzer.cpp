// A message stream cut into pieces where the fuzzer says, fed to MessageFrame as
// the client does: piece after piece while the frame wants more. Wherever the cuts
// fall, the frame ends in the same state, with the same length and text, as when
// the stream comes in one piece, and it never takes more than 4 + length bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fail.hpp"
#include "wire/quic_framing.hpp"

namespace {

using tapewatch::MessageFrame;
using tapewatch::fuzz::check;

bool wants_more(const MessageFrame& frame) {
  return frame.state() == MessageFrame::State::reading_length ||
         frame.state() == MessageFrame::State::reading_text;
}

// Feeds the pieces until the frame wants no more; returns the bytes it took.
std::size_t feed(MessageFrame& frame, const std::vector<std::string_view>& pieces) {
  std::size_t taken = 0;
  for (std::string_view piece : pieces) {
    if (!wants_more(frame)) break;
    const std::size_t took = frame.push(piece);
    check(took <= piece.size(), "took more than it was given");
    check(took == piece.size() || !wants_more(frame),
          "left bytes of a piece while still wanting more");
    taken += took;
  }
  return taken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input's tail, read backwards, gives the cuts; its front is the stream.
  FuzzedDataProvider provider(data, size);
  std::vector<std::size_t> cuts(provider.ConsumeIntegralInRange<std::size_t>(0, 8));
  for (std::size_t& cut : cuts) cut = provider.ConsumeIntegral<std::uint32_t>();
  const std::string stream = provider.ConsumeRemainingBytesAsString();
  for (std::size_t& cut : cuts) cut %= stream.size() + 1;
  std::sort(cuts.begin(), cuts.end());

  std::vector<std::string_view> pieces;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    pieces.push_back(std::string_view(stream).substr(from, cut - from));  // possibly empty
    from = cut;
  }
  pieces.push_back(std::string_view(stream).substr(from));

  MessageFrame in_pieces;
  const std::size_t taken = feed(in_pieces, pieces);
  MessageFrame at_once;
  const std::size_t taken_at_once = feed(at_once, {stream});

  check(in_pieces.state() == at_once.state(), "the cuts changed the frame's state");
  check(taken == taken_at_once, "the cuts changed how many bytes were taken");
  if (in_pieces.state() == MessageFrame::State::reading_length) {
    check(taken == stream.size() && stream.size() < 4,
          "stopped before the length with bytes to spare");
    return 0;
  }
  const std::uint32_t length = in_pieces.length();
  check(length == at_once.length(), "the cuts changed the length");
  const std::uint32_t announced = std::uint32_t{static_cast<unsigned char>(stream[0])} << 24 |
                                  std::uint32_t{static_cast<unsigned char>(stream[1])} << 16 |
                                  std::uint32_t{static_cast<unsigned char>(stream[2])} << 8 |
                                  std::uint32_t{static_cast<unsigned char>(stream[3])};
  check(length == announced, "the length is not the big-endian first four bytes");
  check(taken <= 4 + std::size_t{length}, "took more than the length and its message");

  switch (in_pieces.state()) {
    case MessageFrame::State::too_long:
      check(length > tapewatch::kMaxMessageBytes && taken == 4, "too long, wrongly");
      break;
    case MessageFrame::State::complete:
      check(length <= tapewatch::kMaxMessageBytes && taken == 4 + std::size_t{length},
            "complete, wrongly");
      check(in_pieces.text() == stream.substr(4, length),
            "the text is not the bytes after the length");
      check(in_pieces.text() == at_once.text(), "the cuts changed the text");
      break;
    default:  // still reading: every byte was taken, and the message is longer
      check(length <= tapewatch::kMaxMessageBytes && taken == stream.size() &&
                stream.size() < 4 + std::size_t{length},
            "waiting for more, wrongly");
      break;
  }
  return 0;
}
