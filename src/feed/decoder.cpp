#include "feed/decoder.hpp"

#include <simdjson.h>

#include <string>

#include "feed/big_integers.hpp"
#include "feed/decode_document.hpp"
#include "feed/decode_paths.hpp"
#include "feed/walk_decode.hpp"

namespace tapewatch {

namespace {

// What a decoder keeps between texts.
struct TextReader {
  std::string padded;     // the text with the zero padding the readers need after it
  std::string rewritten;  // the text with big integers turned into reals
  std::string scratch;    // strings with escapes, unescaped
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

  const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(padded.data()); }

  // The message when the walk is sure of it. Needs pad() first.
  std::optional<WsMessage> walk(std::size_t size) {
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
    if (indexer->stage1(bytes(), size, simdjson::stage1_mode::regular) != simdjson::SUCCESS) {
      return std::nullopt;
    }
    const IndexedText text{bytes(), size, indexer->structural_indexes.get(),
                           indexer->n_structural_indexes, indexer.get()};
    return walk_decode(text, scratch);
  }

  // A small start: the parser grows to the largest text it has read.
  bool allocate() {
    parser_ready = parser.allocate(simdjson::SIMDJSON_PADDING, kMaxLevels + 1) == simdjson::SUCCESS;
    return parser_ready;
  }

  simdjson::simdjson_result<simdjson::dom::element> parse(std::size_t size) {
    return parser.parse(padded.data(), size, false);
  }

  // The tree reader's verdict on the text in `padded`.
  DecodeResult judge(std::string_view text) {
    if (!parser_ready && !allocate()) return DecodeFailure{"out of memory"};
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
    if (scratch.capacity() > FeedDecoder::kKeptReaderBytes) std::string().swap(scratch);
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
  reader.pad(text);
  std::optional<WsMessage> walked = reader.walk(text.size());
  DecodeResult result = walked ? DecodeResult{std::move(*walked)} : reader.judge(text);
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
  reader.pad(text);
  return reader.judge(text);
}

std::optional<WsMessage> decode_by_walk(std::string_view text) {
  TextReader reader;
  reader.pad(text);
  return reader.walk(text.size());
}

}  // namespace tapewatch
