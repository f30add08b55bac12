#include "feed/walk_decode.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <limits>
#include <utility>
#include <vector>

#include "feed/decode_document.hpp"
#include "feed/row_fields.hpp"
#include "feed/walk_keys.hpp"
#include "feed/walk_number.hpp"

namespace tapewatch {

namespace {

// The header's own kernel for what the tree reader's second stage does inline:
// numbers and literals are read by the same routines, so to the same values.
namespace kernel = simdjson::SIMDJSON_BUILTIN_IMPLEMENTATION;

using fields::Kind;
using fields::kRowLevel;
using walk_keys::eight_bytes;
using walk_keys::row_keys;

using walk_number::Number;

// The first '"' or '\\' from `p` on. Bytes are read sixteen at a time where
// the processor has SSE2, every x86-64 does: a string's closing quote lies
// before the next token, so the read stays within the padding the walk keeps
// after every token it reads in place.
const std::uint8_t* quote_or_backslash(const std::uint8_t* p) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  for (;; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int hits = _mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
    if (hits != 0) return p + std::countr_zero(static_cast<unsigned>(hits));
  }
#else
  while (*p != '"' && *p != '\\') ++p;
  return p;
#endif
}

std::uint32_t first_token_near_end(const IndexedText& text) {
  std::uint32_t first = text.token_count;
  auto next_offset = [&](std::uint32_t token) {
    return token + 1 < text.token_count ? text.tokens[token + 1] : text.size;
  };
  while (first > 0 && next_offset(first - 1) + simdjson::SIMDJSON_PADDING > text.size) --first;
  return first;
}

// One pass over the tokens. Every check answers "the tree reader takes this
// too"; a false anywhere ends the walk and hands the text back.
class Walk {
 public:
  Walk(const IndexedText& text, WalkBuffers& buffers)
      : text_(text), scratch_(buffers.scratch), tail_(buffers.tail) {}

  std::optional<WsMessage> message();

 private:
  // The next token's first byte; past the last token a zero byte, which no rule takes.
  // The library's readers may look up to SIMDJSON_PADDING bytes past the value
  // they read, that is past the token after it: a token whose next one is
  // that close to the end is read from the padded copy of the tail.
  const std::uint8_t* next() {
    if (at_ < first_near_end_) return bytes_ + tokens_[at_++];
    if (at_ >= text_.token_count) return &kNoToken;
    const std::uint32_t offset = text_.tokens[at_++];
    copy_tail_from(offset);
    return tail_bytes_ + (offset - tail_from_);
  }
  std::size_t offset_of(const std::uint8_t* byte) const {
    const auto address = reinterpret_cast<std::uintptr_t>(byte);
    const auto tail = reinterpret_cast<std::uintptr_t>(tail_bytes_);
    if (tail_bytes_ != nullptr && address >= tail && address < tail + tail_.size()) {
      return tail_from_ + (address - tail);
    }
    return static_cast<std::size_t>(byte - text_.bytes);
  }
  // The copy covers the text from `offset` on; it is made once, and again
  // only when the walk goes back before it (to "symbols" read after "type").
  void copy_tail_from(std::size_t offset) {
    if (offset >= tail_from_) return;
    tail_.assign(reinterpret_cast<const char*>(text_.bytes) + offset, text_.size - offset);
    tail_.append(simdjson::SIMDJSON_PADDING, '\0');
    tail_bytes_ = reinterpret_cast<const std::uint8_t*>(tail_.data());
    tail_from_ = offset;
  }
  // The length of the token at `token`, one read where it lies, up to the
  // next token, when 16 bytes lie before it; 0 otherwise.
  std::size_t sized_length(std::uint32_t token) const {
    if (tokens_[token] < 16) return 0;
    const std::size_t next = token + 1 < text_.token_count ? tokens_[token + 1] : text_.size;
    return next - tokens_[token];
  }
  bool next_is(std::uint8_t c) const {
    return at_ < text_.token_count && text_.bytes[text_.tokens[at_]] == c;
  }

  std::optional<std::string_view> string(const std::uint8_t* quote);
  bool skip(const std::uint8_t* value, std::size_t level);
  bool skip_container(std::uint8_t close, std::size_t level);
  void jump(const std::uint8_t* value);
  template <typename Format>
  bool rows(const std::uint8_t* value, std::vector<typename Format::Row>& out);
  template <typename Format>
  bool row(typename Format::Row& out);
  template <typename Format>
  std::optional<typename Format::Field> field(const std::uint8_t* quote, unsigned expected);
  bool symbols(Kind kind, const std::uint8_t* value, WsMessage& out);

  friend struct WalkValue;

  static constexpr std::uint8_t kNoToken = 0;
  const IndexedText& text_;
  std::string& scratch_;
  std::string& tail_;
  // The first token read from the copy: the first whose next token (or the
  // end) lies within SIMDJSON_PADDING bytes of the end.
  const std::uint32_t first_near_end_ =
      text_.padded ? text_.token_count : first_token_near_end(text_);
  std::size_t tail_from_ = std::numeric_limits<std::size_t>::max();  // none yet
  const std::uint8_t* tail_bytes_ = nullptr;
  std::uint32_t at_ = 0;
  // The text's own, held here so that a step reads one object, not two.
  const std::uint8_t* const bytes_ = text_.bytes;
  const std::uint32_t* const tokens_ = text_.tokens;
};

// The text of the string whose opening quote is at `quote`. Stage 1 found
// every string closed, its bytes valid UTF-8 without control characters:
// without a backslash the bytes are the text; with one, the tree reader's own
// routine unescapes it.
std::optional<std::string_view> Walk::string(const std::uint8_t* quote) {
  const std::uint8_t* end = quote_or_backslash(quote + 1);
  if (*end == '"')
    return std::string_view(reinterpret_cast<const char*>(quote + 1), end - quote - 1);
  // Room for the text and the routine's wide writes: up to the closing quote,
  // past each escaped character (stage 1 found the string closed).
  const std::uint8_t* close = end;
  while (*close != '"') close += *close == '\\' ? 2 : 1;
  const std::size_t room = static_cast<std::size_t>(close - quote) + 2 * simdjson::SIMDJSON_PADDING;
  if (scratch_.size() < room) scratch_.resize(room);
  auto* out = reinterpret_cast<std::uint8_t*>(scratch_.data());
  const std::uint8_t* written = text_.strings->parse_string(quote + 1, out);
  if (written == nullptr) return std::nullopt;
  return std::string_view(scratch_.data(), static_cast<std::size_t>(written - out));
}

// A value nobody reads, checked all the same; a container in it at `level`.
bool Walk::skip(const std::uint8_t* value, std::size_t level) {
  switch (*value) {
    case '{':
      return skip_container('}', level);
    case '[':
      return skip_container(']', level);
    case '"':
      return string(value).has_value();
    case 't':
      return kernel::atomparsing::is_valid_true_atom(value);
    case 'f':
      return kernel::atomparsing::is_valid_false_atom(value);
    case 'n':
      return kernel::atomparsing::is_valid_null_atom(value);
    default: {
      Number ignored;
      return walk_number::read_any(value, ignored);
    }
  }
}

// The members or elements of a container whose opening token is taken.
bool Walk::skip_container(std::uint8_t close, std::size_t level) {
  if (level > kMaxLevels) return false;
  if (next_is(close)) {
    ++at_;
    return true;
  }
  for (;;) {
    if (close == '}') {
      const std::uint8_t* key = next();
      if (*key != '"' || !string(key) || *next() != ':') return false;
    }
    if (!skip(next(), level + 1)) return false;
    const std::uint8_t after = *next();
    if (after == close) return true;
    if (after != ',') return false;
  }
}

// Past a value without checking it: only its brackets are counted. The value
// is checked later, from its first token.
void Walk::jump(const std::uint8_t* value) {
  std::size_t open = (*value == '{' || *value == '[') ? 1 : 0;
  while (open > 0 && at_ < text_.token_count) {
    const std::uint8_t c = *next();
    if (c == '{' || c == '[') ++open;
    if (c == '}' || c == ']') --open;
  }
}

// One field's value, read by the type rules of fields::read_*_field exactly as
// the tree reader's element would be.
struct WalkValue {
  Walk& walk;
  const std::uint8_t* value;
  // The token's length up to the next token, when the bytes around it may be
  // read freely (see walk_number::read_sized); 0 when not.
  std::size_t length = 0;

  bool null() const { return *value == 'n' && kernel::atomparsing::is_valid_null_atom(value); }
  std::optional<std::string_view> string() const {
    if (*value != '"') return std::nullopt;
    return walk.string(value);
  }
  bool text(std::string& out) const {
    const auto text = string();
    if (text) out.assign(*text);
    return text.has_value();
  }
  bool text(std::optional<RowText>& out) const {
    if (null()) {
      out.reset();
      return true;
    }
    const auto text = string();
    if (text) out.emplace(*text);
    return text.has_value();
  }
  bool real(double& out) const {
    if (walk_number::read_plain_real(value, length, out)) return true;
    Number n;
    return walk_number::read_any(value, n) && walk_number::real_of(n, out);
  }
  bool real(std::optional<double>& out) const {
    if (null()) {
      out.reset();
      return true;
    }
    return real(out.emplace());
  }
  bool integer(std::int64_t& out) const {
    if (walk_number::read_plain_integer(value, length, out)) return true;
    Number n;
    return walk_number::read_any(value, n) && walk_number::integer_of(n, out);
  }
  bool integer(std::optional<std::int64_t>& out) const {
    if (null()) {
      out.reset();
      return true;
    }
    return integer(out.emplace());
  }
  bool integer(std::uint32_t& out) const {
    std::int64_t wide = 0;
    if (!integer(wide) || wide < 0 || wide > std::numeric_limits<std::uint32_t>::max()) {
      return false;
    }
    out = static_cast<std::uint32_t>(wide);
    return true;
  }
};

// The field named by the key at `quote`, `expected` tried first. A key
// written plainly is matched in place; any other is unescaped and looked up.
template <typename Format>
std::optional<typename Format::Field> Walk::field(const std::uint8_t* quote, unsigned expected) {
  static constexpr auto kKeys = row_keys<Format>();
  const std::uint64_t word = eight_bytes(quote);
  if (expected < kKeys.size() && (word & kKeys[expected].mask) == kKeys[expected].bytes) {
    return static_cast<typename Format::Field>(expected);
  }
  for (unsigned i = 0; i < kKeys.size(); ++i) {
    if ((word & kKeys[i].mask) == kKeys[i].bytes) return static_cast<typename Format::Field>(i);
  }
  const auto name = string(quote);
  if (!name) return std::nullopt;
  return Format::field(*name);
}

// The members of a row whose opening brace is taken.
template <typename Format>
bool Walk::row(typename Format::Row& out) {
  if (next_is('}')) return false;  // no required field
  std::uint32_t seen = 0;
  unsigned expected = 0;
  // The walk's place, kept here while the row is read: a row's tokens are
  // most of the text's, and the place stays in a register. Only skip() and
  // the steps near the end use the walk's own.
  std::uint32_t at = at_;
  const std::uint32_t near_end = first_near_end_;
  const std::uint8_t* const bytes = bytes_;
  const std::uint32_t* const tokens = tokens_;
  auto take = [&]() -> const std::uint8_t* {
    if (at < near_end) return bytes + tokens[at++];
    at_ = at;
    const std::uint8_t* token = next();
    at = at_;
    return token;
  };
  for (;;) {
    const std::uint8_t* key = take();
    if (*key != '"') return false;
    const auto found = field<Format>(key, expected);
    if (!found || *take() != ':') return false;
    const auto field = *found;
    expected = static_cast<unsigned>(field) + 1;
    const std::uint32_t value_at = at;
    const std::uint8_t* value = take();
    if (field == Format::kUnknown) {
      at_ = at;
      if (!skip(value, kRowLevel + 1)) return false;
      at = at_;
    } else {
      if ((seen & fields::bit(field)) != 0) return false;
      seen |= fields::bit(field);
      WalkValue read{*this, value, value_at < near_end ? sized_length(value_at) : 0};
      if (!Format::read(field, read, out)) return false;
    }
    const std::uint8_t after = *take();
    if (after == '}') break;
    if (after != ',') return false;
  }
  at_ = at;
  return (seen & Format::kRequired) == Format::kRequired;
}

template <typename Format>
bool Walk::rows(const std::uint8_t* value, std::vector<typename Format::Row>& out) {
  if (*value != '[') return false;
  if (next_is(']')) {
    ++at_;
    return true;
  }
  // Room for no more rows than the bytes and tokens left could hold: the
  // untouched part of a generous guess costs address space, not memory.
  const std::size_t tokens_left = text_.token_count - at_;
  out.reserve(std::min(text_.size / Format::kMinRowBytes, tokens_left / Format::kMinRowTokens) + 1);
  for (;;) {
    if (*next() != '{' || !row<Format>(out.emplace_back())) return false;
    const std::uint8_t after = *next();
    if (after == ']') return true;
    if (after != ',') return false;
  }
}

bool Walk::symbols(Kind kind, const std::uint8_t* value, WsMessage& out) {
  switch (kind) {
    case Kind::Snapshot:
      return rows<fields::SymbolRowFormat>(value, out.emplace<Snapshot>().symbols);
    case Kind::Update:
      return rows<fields::SymbolRowFormat>(value, out.emplace<Update>().symbols);
    case Kind::AfterHours:
      return rows<fields::AhRowFormat>(value, out.emplace<AfterHoursGainers>().symbols);
    case Kind::Ping:
      return skip(value, 2);
  }
  return false;
}

// The message object. "symbols" before "type" is jumped over and read once the
// kind is known; a second "symbols" of a message that has rows is a fault.
std::optional<WsMessage> Walk::message() {
  if (*next() != '{' || next_is('}')) return std::nullopt;
  std::optional<Kind> kind;
  WsMessage out{Ping{}};
  int symbols_count = 0;
  std::uint32_t deferred_at = 0;   // the token of symbols read before "type"
  std::uint32_t deferred_end = 0;  // and the token after it
  for (;;) {
    const std::uint8_t* key = next();
    if (*key != '"') return std::nullopt;
    const auto name = string(key);
    if (!name || *next() != ':') return std::nullopt;
    const std::uint8_t* value = next();
    if (*name == "type") {
      if (kind || *value != '"') return std::nullopt;
      const auto type = string(value);
      if (!type || !(kind = fields::message_kind(*type))) return std::nullopt;
    } else if (*name == "symbols") {
      ++symbols_count;
      if (kind) {
        if (*kind != Kind::Ping && symbols_count > 1) return std::nullopt;
        if (!symbols(*kind, value, out)) return std::nullopt;
      } else {
        if (symbols_count > 1) return std::nullopt;
        deferred_at = at_ - 1;
        jump(value);
        deferred_end = at_;
      }
    } else if (!skip(value, 2)) {
      return std::nullopt;
    }
    const std::uint8_t after = *next();
    if (after == '}') break;
    if (after != ',') return std::nullopt;
  }
  // One value at the root, nothing after it.
  if (at_ != text_.token_count || !kind) return std::nullopt;
  if (*kind != Kind::Ping && symbols_count != 1) return std::nullopt;
  if (deferred_end != 0) {
    at_ = deferred_at;
    if (!symbols(*kind, next(), out) || at_ != deferred_end) return std::nullopt;
  }
  if (*kind == Kind::Ping) out = Ping{};
  return out;
}

}  // namespace

std::optional<WsMessage> walk_decode(const IndexedText& text, WalkBuffers& buffers) {
  return Walk(text, buffers).message();
}

}  // namespace tapewatch
