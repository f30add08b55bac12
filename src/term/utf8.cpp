#include "term/utf8.hpp"

#include <cstddef>
#include <cstdint>

namespace tapewatch::term {

namespace {
bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U; }

// Length announced by a lead byte; 0 for a continuation byte or an invalid lead.
std::size_t sequence_length(char byte) {
  const auto b = static_cast<unsigned char>(byte);
  if (b < 0x80U) return 1;
  if (b >= 0xC2U && b <= 0xDFU) return 2;
  if (b >= 0xE0U && b <= 0xEFU) return 3;
  if (b >= 0xF0U && b <= 0xF4U) return 4;
  return 0;
}
}  // namespace

void append_utf8(std::string& out, char32_t c) {
  const auto cp = static_cast<std::uint32_t>(c);
  auto put = [&out](std::uint32_t byte) { out.push_back(static_cast<char>(byte)); };
  if (cp < 0x80U) {
    put(cp);
  } else if (cp < 0x800U) {
    put(0xC0U | (cp >> 6U));
    put(0x80U | (cp & 0x3FU));
  } else if ((cp >= 0xD800U && cp <= 0xDFFFU) || cp > 0x10FFFFU) {
    append_utf8(out, U'\uFFFD');
  } else if (cp < 0x10000U) {
    put(0xE0U | (cp >> 12U));
    put(0x80U | ((cp >> 6U) & 0x3FU));
    put(0x80U | (cp & 0x3FU));
  } else {
    put(0xF0U | (cp >> 18U));
    put(0x80U | ((cp >> 12U) & 0x3FU));
    put(0x80U | ((cp >> 6U) & 0x3FU));
    put(0x80U | (cp & 0x3FU));
  }
}

void pop_utf8_char(std::string& text) {
  if (text.empty()) return;
  // Walk back over at most three continuation bytes to the lead byte, and take the
  // whole sequence only when the lead byte announces exactly that many bytes.
  std::size_t lead = text.size() - 1;
  while (lead > 0 && text.size() - lead < 4 && is_continuation(text[lead])) --lead;
  const bool whole_sequence = sequence_length(text[lead]) == text.size() - lead;
  text.resize(whole_sequence ? lead : text.size() - 1);
}

}  // namespace tapewatch::term
