#include "feed/decoder.hpp"

#include <simdjson.h>

#include <string>

#include "feed/big_integers.hpp"
#include "feed/decode_document.hpp"

namespace tapewatch {

struct FeedDecoder::Reader {
  simdjson::dom::parser parser;
  std::string padded;     // the text with the zero padding the reader needs after it
  std::string rewritten;  // the text with big integers turned into reals
  bool ready = false;

  // A small start: the parser grows to the largest text it has read.
  bool allocate() {
    ready = parser.allocate(simdjson::SIMDJSON_PADDING, kMaxLevels + 1) == simdjson::SUCCESS;
    return ready;
  }

  simdjson::simdjson_result<simdjson::dom::element> parse(std::string_view text) {
    padded.reserve(text.size() + simdjson::SIMDJSON_PADDING);
    padded.assign(text);
    return parser.parse(padded.data(), padded.size(), false);
  }

  void give_back_large_buffers() {
    if (padded.capacity() > kKeptReaderBytes) std::string().swap(padded);
    if (rewritten.capacity() > kKeptReaderBytes) std::string().swap(rewritten);
    // A new parser: allocate() alone keeps the document's tape at its largest.
    if (parser.capacity() > kKeptReaderBytes) {
      parser = simdjson::dom::parser();
      (void)allocate();
    }
  }
};

FeedDecoder::FeedDecoder() : reader_(std::make_unique<Reader>()) {}
FeedDecoder::~FeedDecoder() = default;
FeedDecoder::FeedDecoder(FeedDecoder&&) noexcept = default;
FeedDecoder& FeedDecoder::operator=(FeedDecoder&&) noexcept = default;

DecodeResult FeedDecoder::decode(std::string_view text) {
  Reader& reader = *reader_;
  if (!reader.ready && !reader.allocate()) return DecodeFailure{"out of memory"};
  auto parsed = reader.parse(text);
  // The reader has no big integers: such a number, a valid real, fails the parse.
  // Only then is the text rewritten with those integers as reals and read again.
  if (parsed.error() == simdjson::NUMBER_ERROR && rewrite_big_integers(text, reader.rewritten)) {
    parsed = reader.parse(reader.rewritten);
  }
  simdjson::dom::element root;
  DecodeResult result = parsed.get(root) == simdjson::SUCCESS
                            ? decode_document(root, text.size())
                            : DecodeResult{DecodeFailure{simdjson::error_message(parsed.error())}};
  // The message owns its rows: nothing points into the reader any more.
  reader.give_back_large_buffers();
  return result;
}

DecodeResult decode_ws_message(std::string_view text) {
  thread_local FeedDecoder decoder;
  return decoder.decode(text);
}

}  // namespace tapewatch
