#include "wire/json_string.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tapewatch {

namespace {

// Which bytes a JSON string must escape: 1 for control bytes, '"' and '\', 2
// for 0x7F, escaped only when asked.
constexpr std::array<unsigned char, 256> kEscaped = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 1;
  table['"'] = 1;
  table['\\'] = 1;
  table[0x7F] = 2;
  return table;
}();

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Whether any byte of `w` is `byte`, or below 0x20: eight bytes at a time, so
// that the long plain runs of a feed message cost a few steps.
constexpr bool has_byte(std::uint64_t w, unsigned char byte) {
  const std::uint64_t x = w ^ (kOnes * byte);
  return ((x - kOnes) & ~x & kHighs) != 0;
}
constexpr bool has_control(std::uint64_t w) { return ((w - kOnes * 0x20U) & ~w & kHighs) != 0; }

// Where the first byte at or after `i` that may need escaping is, up to a
// multiple of eight before it.
std::size_t skip_plain(std::string_view text, std::size_t i, bool escape_delete) {
#if defined(__SSE2__)
  // Sixteen bytes a step where the processor has SSE2, which every x86-64 does.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i del = _mm_set1_epi8(escape_delete ? 0x7F : '"');
  const __m128i last_control = _mm_set1_epi8(0x1F);
  while (i + 16 <= text.size()) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, last_control), bytes);
    const __m128i special =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, quote),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, backslash), _mm_cmpeq_epi8(bytes, del)));
    const int hits = _mm_movemask_epi8(_mm_or_si128(control, special));
    if (hits != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
    i += 16;
  }
#endif
  while (i + 8 <= text.size()) {
    std::uint64_t w = 0;
    std::memcpy(&w, text.data() + i, 8);
    if (has_control(w) || has_byte(w, '"') || has_byte(w, '\\') ||
        (escape_delete && has_byte(w, 0x7F))) {
      break;
    }
    i += 8;
  }
  return i;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text, bool escape_delete) {
  static constexpr char kHex[] = "0123456789abcdef";
  const unsigned char escape_from = escape_delete ? 2 : 1;
  out.push_back('"');
  // Runs of plain bytes go in whole: a feed message escapes few of its bytes.
  std::size_t plain_from = 0;
  for (std::size_t i = skip_plain(text, 0, escape_delete); i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const unsigned char kind = kEscaped[byte];
    if (kind == 0 || kind > escape_from) continue;
    out.append(text.data() + plain_from, i - plain_from);
    plain_from = i + 1;
    if (byte == '"' || byte == '\\') {
      out.push_back('\\');
      out.push_back(text[i]);
    } else {
      out.append("\\u00");
      out.push_back(kHex[byte >> 4U]);
      out.push_back(kHex[byte & 0xFU]);
    }
    i = skip_plain(text, i + 1, escape_delete) - 1;
  }
  out.append(text.data() + plain_from, text.size() - plain_from);
  out.push_back('"');
}

}  // namespace tapewatch
