#include "wire/json_string.hpp"

namespace tapewatch {

void append_json_string(std::string& out, std::string_view text, bool escape_delete) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  // Runs of plain bytes go in whole: a feed message escapes few of its bytes.
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    const bool quoted = c == '"' || c == '\\';
    if (!quoted && byte >= 0x20U && !(escape_delete && byte == 0x7FU)) continue;
    out.append(text.data() + plain_from, i - plain_from);
    plain_from = i + 1;
    if (quoted) {
      out.push_back('\\');
      out.push_back(c);
    } else {
      out.append("\\u00");
      out.push_back(kHex[byte >> 4U]);
      out.push_back(kHex[byte & 0xFU]);
    }
  }
  out.append(text.data() + plain_from, text.size() - plain_from);
  out.push_back('"');
}

}  // namespace tapewatch
