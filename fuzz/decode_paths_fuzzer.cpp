// Every way of decoding a text agrees on it: the tree reader (the reference),
// the walk over the token index, and the decoder that picks between them.
// Accepted or rejected alike, the same message field by field, reals bit for bit.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fail.hpp"
#include "feed/decode_paths.hpp"
#include "feed/decoder.hpp"
#include "feed/message.hpp"
#include "support/guard_page.hpp"

namespace {

using tapewatch::fuzz::check;

template <typename T>
bool same(const T& a, const T& b) {
  return a == b;
}

bool same(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

template <typename T>
bool same(const std::optional<T>& a, const std::optional<T>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || same(*a, *b);
}

bool same(const tapewatch::SymbolRow& a, const tapewatch::SymbolRow& b) {
  return same(a.sym, b.sym) && same(a.name, b.name) && same(a.last, b.last) && same(a.chg, b.chg) &&
         same(a.vol, b.vol) && same(a.rvol, b.rvol) && same(a.float_, b.float_) &&
         same(a.gap, b.gap) && same(a.hod, b.hod) && same(a.hodc, b.hodc) && same(a.dvol, b.dvol) &&
         same(a.mcap, b.mcap) && same(a.sector, b.sector) && same(a.tc, b.tc) && same(a.vpm, b.vpm);
}

bool same(const tapewatch::AhRow& a, const tapewatch::AhRow& b) {
  return same(a.sym, b.sym) && same(a.name, b.name) && same(a.last, b.last) &&
         same(a.prev, b.prev) && same(a.chg, b.chg) && same(a.vol, b.vol) && same(a.dvol, b.dvol);
}

template <typename Row>
bool same(const std::vector<Row>& a, const std::vector<Row>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same(a[i], b[i])) return false;
  }
  return true;
}

bool same(const tapewatch::WsMessage& a, const tapewatch::WsMessage& b) {
  if (a.index() != b.index()) return false;
  if (const auto* s = std::get_if<tapewatch::Snapshot>(&a))
    return same(s->symbols, std::get<tapewatch::Snapshot>(b).symbols);
  if (const auto* u = std::get_if<tapewatch::Update>(&a))
    return same(u->symbols, std::get<tapewatch::Update>(b).symbols);
  if (const auto* g = std::get_if<tapewatch::AfterHoursGainers>(&a))
    return same(g->symbols, std::get<tapewatch::AfterHoursGainers>(b).symbols);
  return true;  // pings
}

bool same(const tapewatch::DecodeResult& a, const tapewatch::DecodeResult& b) {
  if (a.index() != b.index()) return false;
  if (const auto* failure = std::get_if<tapewatch::DecodeFailure>(&a)) {
    return failure->description == std::get<tapewatch::DecodeFailure>(b).description;
  }
  return same(std::get<tapewatch::WsMessage>(a), std::get<tapewatch::WsMessage>(b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Each text ends where a page no one may read begins: a read past its end,
  // even inside the library, is a crash rather than a silent look at junk.
  static tapewatch::test::GuardedText buffer(std::size_t{1} << 20U);
  const std::string_view given(reinterpret_cast<const char*>(data), size);
  const std::string_view text = size <= buffer.capacity() ? buffer.place(given) : given;
  const tapewatch::DecodeResult tree = tapewatch::decode_by_tree(text);
  const std::optional<tapewatch::WsMessage> walked = tapewatch::decode_by_walk(text);
  if (walked) {
    const auto* message = std::get_if<tapewatch::WsMessage>(&tree);
    check(message != nullptr, "the walk took a text the tree reader rejects");
    check(same(*walked, *message), "the walk and the tree reader decoded different messages");
  }
  // A decoder kept between texts, as a connection keeps one.
  static tapewatch::FeedDecoder decoder;
  check(same(decoder.decode(text), tree), "the decoder and the tree reader disagree");
  return 0;
}
