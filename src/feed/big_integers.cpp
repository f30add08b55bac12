#include "feed/big_integers.hpp"

#include <cstddef>

namespace tapewatch {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_number_char(char c) {
  return is_digit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Integers from -9223372036854775808 up to 18446744073709551615 are read as
// integers; anything written without fraction or exponent beyond that is big.
bool is_big_integer(std::string_view token) {
  const bool negative = !token.empty() && token.front() == '-';
  std::string_view digits = negative ? token.substr(1) : token;
  if (digits.empty()) return false;
  for (char c : digits) {
    if (!is_digit(c)) return false;  // a fraction, an exponent or no number at all
  }
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  const std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
  if (digits.size() != limit.size()) return digits.size() > limit.size();
  return digits > limit;
}

}  // namespace

bool rewrite_big_integers(std::string_view text, std::string& out) {
  out.clear();
  bool rewritten = false;
  std::size_t copied = 0;  // text before this offset is already in `out`
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {  // skip a string, escapes included
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
      ++i;
    } else if (is_digit(c) || c == '-') {
      const std::size_t start = i;
      while (i < text.size() && is_number_char(text[i])) ++i;
      if (is_big_integer(text.substr(start, i - start))) {
        out.append(text.substr(copied, i - copied));
        out.append(".0");
        copied = i;
        rewritten = true;
      }
    } else {
      ++i;
    }
  }
  if (rewritten) out.append(text.substr(copied));
  return rewritten;
}

}  // namespace tapewatch
