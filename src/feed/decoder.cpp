#include "feed/decoder.hpp"

#include <simdjson.h>

#include <string>

#include "feed/big_integers.hpp"
#include "feed/decode_document.hpp"
#include "feed/decode_paths.hpp"
#include "feed/walk_decode.hpp"

namespace tapewatch {

namespace {

// Texts shorter than this are copied before the walk: the copy is cheap, and
// a message that large seldom comes more than once a connection.
constexpr std::size_t kCopiedBelow = std::size_t{64} << 10U;

// What a decoder keeps between texts.
struct TextReader {
  std::string padded;     // the text with the zero padding the tree reader needs after it
  std::string rewritten;  // the text with big integers turned into reals
  WalkBuffers walked;     // what the walk keeps between texts
  // Simdjson's first stage alone, which the walk reads rows from: an index of
  // the text's tokens, four bytes each, and no tree.
  std::unique_ptr<simdjson::internal::dom_parser_implementation> indexer;
  // The tree reader: the reference, and the judge of what the walk leaves.
  simdjson::dom::parser parser;
  bool parser_ready = false;

  void pad(std::string_view text) {
    padded.reserve(text.size() + simdjson::SIMDJSON_PADDING);
    padded.assign(text);
    padded.append(simdjson::SIMDJSON_PADDING, '\0');
  }

  // The message when the walk is sure of it. A short text is read from a
  // padded copy, which costs less than the care the walk otherwise takes near
  // the end; a long one is read where it is, since the first stage reads no
  // byte past the end and the walk pads what it reads near the end itself.
  std::optional<WsMessage> walk(std::string_view text, std::size_t copied_below) {
    const std::size_t size = text.size();
    const bool copy = size < copied_below;
    if (copy) pad(text);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(copy ? padded.data() : text.data());
    const auto& kernel = simdjson::get_active_implementation();
    if (!indexer) {
      if (kernel->create_dom_parser_implementation(size, kMaxLevels + 1, indexer) !=
          simdjson::SUCCESS) {
        indexer.reset();
        return std::nullopt;
      }
    } else if (indexer->capacity() < size && indexer->set_capacity(size) != simdjson::SUCCESS) {
      indexer.reset();
      return std::nullopt;
    }
    if (indexer->stage1(bytes, size, simdjson::stage1_mode::regular) != simdjson::SUCCESS) {
      return std::nullopt;
    }
    const IndexedText indexed{
        bytes,         size, indexer->structural_indexes.get(), indexer->n_structural_indexes,
        indexer.get(), copy};
    return walk_decode(indexed, walked);
  }

  // A small start: the parser grows to the largest text it has read.
  bool allocate() {
    parser_ready = parser.allocate(simdjson::SIMDJSON_PADDING, kMaxLevels + 1) == simdjson::SUCCESS;
    return parser_ready;
  }

  simdjson::simdjson_result<simdjson::dom::element> parse(std::size_t size) {
    return parser.parse(padded.data(), size, false);
  }

  // The tree reader's verdict on the text; `padded` may already hold it.
  DecodeResult judge(std::string_view text, bool already_padded = false) {
    if (!parser_ready && !allocate()) return DecodeFailure{"out of memory"};
    if (!already_padded) pad(text);
    auto parsed = parse(text.size());
    // The reader has no big integers: such a number, a valid real, fails the parse.
    // Only then is the text rewritten with those integers as reals and read again.
    if (parsed.error() == simdjson::NUMBER_ERROR && rewrite_big_integers(text, rewritten)) {
      pad(rewritten);
      parsed = parse(rewritten.size());
    }
    simdjson::dom::element root;
    return parsed.get(root) == simdjson::SUCCESS
               ? decode_document(root, text.size())
               : DecodeResult{DecodeFailure{simdjson::error_message(parsed.error())}};
  }

  void give_back_large_buffers() {
    if (padded.capacity() > FeedDecoder::kKeptReaderBytes) std::string().swap(padded);
    if (rewritten.capacity() > FeedDecoder::kKeptReaderBytes) std::string().swap(rewritten);
    for (std::string* kept : {&walked.scratch, &walked.tail}) {
      if (kept->capacity() > FeedDecoder::kKeptReaderBytes) std::string().swap(*kept);
    }
    if (indexer && indexer->capacity() * sizeof(std::uint32_t) > FeedDecoder::kKeptReaderBytes)
      indexer.reset();
    // A new parser: allocate() alone keeps the document's tape at its largest.
    if (parser.capacity() > FeedDecoder::kKeptReaderBytes) {
      parser = simdjson::dom::parser();
      (void)allocate();
    }
  }
};

}  // namespace

struct FeedDecoder::Reader : TextReader {};

FeedDecoder::FeedDecoder() : reader_(std::make_unique<Reader>()) {}
FeedDecoder::~FeedDecoder() = default;
FeedDecoder::FeedDecoder(FeedDecoder&&) noexcept = default;
FeedDecoder& FeedDecoder::operator=(FeedDecoder&&) noexcept = default;

DecodeResult FeedDecoder::decode(std::string_view text) {
  Reader& reader = *reader_;
  std::optional<WsMessage> walked = reader.walk(text, kCopiedBelow);
  DecodeResult result =
      walked ? DecodeResult{std::move(*walked)} : reader.judge(text, text.size() < kCopiedBelow);
  // The message owns its rows: nothing points into the reader any more.
  reader.give_back_large_buffers();
  return result;
}

DecodeResult decode_ws_message(std::string_view text) {
  thread_local FeedDecoder decoder;
  return decoder.decode(text);
}

}  // namespace tapewatch

namespace tapewatch {

DecodeResult decode_by_tree(std::string_view text) {
  TextReader reader;
  return reader.judge(text);
}

std::optional<WsMessage> decode_by_walk(std::string_view text) {
  TextReader reader;
  return reader.walk(text, 0);  // in place, the harder way, for the tests and the fuzzer
}

}  // namespace tapewatch
