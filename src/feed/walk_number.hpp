#pragma once

// The walk's reader of plain numbers; not for other callers.
#include <simdjson.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tapewatch::walk_number {

// The header's own kernel, whose routine turns digits and a power of ten into
// a double: the same one the tree reader's second stage calls, so the same bits.
namespace kernel = simdjson::SIMDJSON_BUILTIN_IMPLEMENTATION;

// A number as the tree reader stores it: the type decides which reads succeed.
struct Number {
  enum class Type : std::uint8_t { Signed, Unsigned, Real };
  Type type = Type::Signed;
  std::int64_t signed_value = 0;
  std::uint64_t unsigned_value = 0;
  double real = 0.0;
};

// A run of up to eight digits read at once: how many digits start the eight
// bytes at `p`, and their value.
struct DigitRun {
  unsigned count;
  std::uint64_t value;
};

inline DigitRun digit_run(const std::uint8_t* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  const std::uint64_t digits = word ^ (kOnes * '0');  // a digit byte becomes 0..9
  // A byte's high bit is set unless it was a digit: above 9 once its own high
  // bit is set aside (no borrow crosses bytes), or a high bit of its own.
  const std::uint64_t not_digit =
      ((((digits | (kOnes * 0x80)) - kOnes * 10)) | digits) & (kOnes * 0x80);
  const unsigned count =
      not_digit == 0 ? 8U : static_cast<unsigned>(std::countr_zero(not_digit)) / 8U;
  if (count == 0) return {0, 0};
  // The digits moved to the top, so the bytes before them read as leading zeros;
  // the first byte is the most significant digit.
  std::uint64_t value = digits << (8U * (8U - count));
  value = value * 10 + (value >> 8U);  // pairs of digits
  value = (((value & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32U))) +
           (((value >> 16U) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32U)))) >>
          32U;
  return {count, value};
}

inline constexpr std::array<std::uint64_t, 9> kPowersOfTen{
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
inline constexpr std::array<std::uint64_t, 17> kPowersOfTen16 = [] {
  std::array<std::uint64_t, 17> powers{};
  std::uint64_t power = 1;
  for (auto& p : powers) {
    p = power;
    power *= 10;
  }
  return powers;
}();

// The digits from `p` on, read a run at a time while fewer than 19 have been
// read; `count` is how many, or more than 18 when there were too many to hold.
inline const std::uint8_t* digits(const std::uint8_t* p, std::uint64_t& value, unsigned& count) {
  for (;;) {
    const DigitRun run = digit_run(p);
    value = value * kPowersOfTen[run.count] + run.value;
    count += run.count;
    p += run.count;
    if (run.count < 8 || count > 18) return p;
  }
}

#if defined(__SSE2__)
// Sixteen bytes of digit values, 0 to 9, the first the most significant, as
// one number: pairs, then fours, then eights, in SSE2's multiply-adds.
inline std::uint64_t sixteen_digits(__m128i digits) {
  const __m128i firsts = _mm_and_si128(digits, _mm_set1_epi16(0x00FF));
  const __m128i seconds = _mm_srli_epi16(digits, 8);
  const __m128i pairs = _mm_add_epi16(_mm_mullo_epi16(firsts, _mm_set1_epi16(10)), seconds);
  const __m128i fours = _mm_madd_epi16(pairs, _mm_set_epi16(1, 100, 1, 100, 1, 100, 1, 100));
  const __m128i packed = _mm_packs_epi32(fours, fours);  // each at most 9999
  const __m128i eights =
      _mm_madd_epi16(packed, _mm_set_epi16(1, 10000, 1, 10000, 1, 10000, 1, 10000));
  const auto both = static_cast<std::uint64_t>(_mm_cvtsi128_si64(eights));
  return (both & 0xFFFFFFFFU) * 100000000U + (both >> 32U);
}

// The `count` digits that end at `end` (at most sixteen), zeros before them.
// Reads the sixteen bytes before `end`.
inline std::uint64_t digits_ending_at(const std::uint8_t* end, unsigned count) {
  alignas(16) static constexpr std::array<std::uint8_t, 32> kLast = [] {
    std::array<std::uint8_t, 32> window{};
    for (std::size_t i = 16; i < window.size(); ++i) window[i] = 0xFF;
    return window;
  }();
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
  const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLast.data() + count));
  return sixteen_digits(_mm_and_si128(_mm_sub_epi8(bytes, _mm_set1_epi8('0')), keep));
}

// Which of the 32 bytes from `p` are digits, and which are '.', one bit each.
inline void classify(const std::uint8_t* p, std::uint32_t& digit_bits, std::uint32_t& dot_bits) {
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i dot = _mm_set1_epi8('.');
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  const __m128i low_values = _mm_sub_epi8(low, zero);
  const __m128i high_values = _mm_sub_epi8(high, zero);
  const auto low_digits = static_cast<std::uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(low_values, nine), low_values)));
  const auto high_digits = static_cast<std::uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(high_values, nine), high_values)));
  digit_bits = low_digits | (high_digits << 16U);
  dot_bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, dot))) |
             (static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, dot))) << 16U);
}
#endif

// Numbers written the common way, -?(0|[1-9][0-9]*)(\.[0-9]+)? with at most 18
// digits and a structural character or white space after them. The tree
// reader reads such a number to the same value of the same type: an integer
// is signed; a real is the digits over a power of ten, converted by its own
// routine. Anything else (an exponent, more digits, a leading zero, a fault)
// is left to the tree reader's routine: each reader here returns false for it,
// with `out` left partly written.
struct Plain {
  std::uint64_t digits = 0;  // all of them, the fraction's too
  unsigned fraction = 0;     // how many of them are the fraction's; 0 for an integer
  bool negative = false;
};

inline bool starts_number(std::uint8_t c) { return c == '-' || (c >= '0' && c <= '9'); }

// Eight digits at a time. `start` may be the walk's one-byte stand-in past
// the last token: nothing past a byte that cannot start a number is read.
inline bool read_plain(const std::uint8_t* start, Plain& out) {
  if (!starts_number(*start)) return false;
  out.negative = *start == '-';
  const std::uint8_t* const first_digit = start + (out.negative ? 1 : 0);
  unsigned count = 0;
  const std::uint8_t* p = digits(first_digit, out.digits, count);
  if (count == 0 || count > 18 || (*first_digit == '0' && count > 1)) return false;
  if (*p == '.') {
    const unsigned whole = count;
    p = digits(p + 1, out.digits, count);
    out.fraction = count - whole;
    if (out.fraction == 0 || count > 18) return false;
  }
  return *p != 'e' && *p != 'E' && !kernel::jsoncharutils::is_not_structural_or_whitespace(*p);
}

// As read_plain, for a number whose token is `length` bytes long (to the next
// token, so white space after it included) and has at least 16 bytes of the
// same buffer before it; the 33 bytes after `start` must be readable. The
// length spares the search for the end, so the digits are read at once.
inline bool read_sized(const std::uint8_t* start, std::size_t length, Plain& out) {
#if defined(__SSE2__)
  out.negative = *start == '-';
  const std::uint8_t* const first = start + (out.negative ? 1 : 0);
  const std::size_t size = length - (out.negative ? 1 : 0);  // digits and a '.'
  if (size == 0 || size > 19) return false;
  std::uint32_t digit_bits = 0;
  std::uint32_t dot_bits = 0;
  classify(first, digit_bits, dot_bits);
  const std::uint32_t all = (1U << size) - 1;
  const std::uint32_t dots = dot_bits & all;
  // Digits only, but for at most one '.', neither first nor last.
  if (((digit_bits | dots) & all) != all || (dots & (dots - 1)) != 0 || (dots & 1U) != 0 ||
      (dots >> (size - 1)) != 0) {
    return false;
  }
  const std::uint8_t* const end = first + size;
  if (kernel::jsoncharutils::is_not_structural_or_whitespace(*end)) return false;
  if (dots == 0) {
    if (size > 16 || (*first == '0' && size > 1)) return false;
    out.digits = digits_ending_at(end, static_cast<unsigned>(size));
    out.fraction = 0;
    return true;
  }
  const auto whole = static_cast<unsigned>(std::countr_zero(dots));
  const auto fraction = static_cast<unsigned>(size) - whole - 1;
  if (whole > 16 || fraction > 16 || whole + fraction > 18 || (*first == '0' && whole > 1)) {
    return false;
  }
  out.digits = digits_ending_at(first + whole, whole) * kPowersOfTen16[fraction] +
               digits_ending_at(end, fraction);
  out.fraction = fraction;
  return true;
#else
  (void)start;
  (void)length;
  (void)out;
  return false;
#endif
}

// What the tree reader's routine writes to; it may copy the writer, so it
// holds a pointer.
struct NumberWriter {
  Number* number;
  void append_s64(std::int64_t value) const {
    number->type = Number::Type::Signed;
    number->signed_value = value;
  }
  void append_u64(std::uint64_t value) const {
    number->type = Number::Type::Unsigned;
    number->unsigned_value = value;
  }
  void append_double(double value) const {
    number->type = Number::Type::Real;
    number->real = value;
  }
  void skip_double() const {}
};

// Any number, by the tree reader's own routine, which may read up to eight
// bytes past the byte that ends it.
inline bool read_any(const std::uint8_t* start, Number& out) {
  if (!starts_number(*start)) return false;
  NumberWriter writer{&out};
  return kernel::numberparsing::parse_number(start, writer) == simdjson::SUCCESS;
}

// The value a number of any type has for a field that takes integers and
// reals alike, as the tree reader's element gives it.
inline bool real_of(const Number& number, double& out) {
  switch (number.type) {
    case Number::Type::Signed:
      out = static_cast<double>(number.signed_value);
      return true;
    case Number::Type::Unsigned:
      out = static_cast<double>(number.unsigned_value);
      return true;
    case Number::Type::Real:
      out = number.real;
      return true;
  }
  return false;
}

// The tree reader keeps integers beyond the signed range as unsigned, which no
// signed field takes.
inline bool integer_of(const Number& number, std::int64_t& out) {
  if (number.type != Number::Type::Signed) return false;
  out = number.signed_value;
  return true;
}

// The value a plainly written number has for a field that takes integers and
// reals alike, as a double; false if the tree reader's routine must decide.
inline bool real_of(const Plain& plain, double& out) {
  if (plain.fraction == 0) {
    // As the tree reader's signed integer becomes a double: "-0" is +0.0.
    const auto value = static_cast<std::int64_t>(plain.digits);
    out = static_cast<double>(plain.negative ? -value : value);
    return true;
  }
  return kernel::numberparsing::compute_float_64(-static_cast<std::int64_t>(plain.fraction),
                                                 plain.digits, plain.negative, out);
}

// The value for a field that takes integers only; false for a real.
inline bool integer_of(const Plain& plain, std::int64_t& out) {
  if (plain.fraction != 0) return false;
  const auto value = static_cast<std::int64_t>(plain.digits);
  out = plain.negative ? -value : value;
  return true;
}

// A number field that takes integers and reals alike, as a double; `length`
// as for read_sized, or 0 when not known.
inline bool read_plain_real(const std::uint8_t* start, std::size_t length, double& out) {
  Plain plain;
  return ((length != 0 && read_sized(start, length, plain)) || read_plain(start, plain)) &&
         real_of(plain, out);
}

// A number field that takes integers only.
inline bool read_plain_integer(const std::uint8_t* start, std::size_t length, std::int64_t& out) {
  Plain plain;
  return ((length != 0 && read_sized(start, length, plain)) || read_plain(start, plain)) &&
         integer_of(plain, out);
}

}  // namespace tapewatch::walk_number
