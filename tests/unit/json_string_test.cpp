// A JSON string escapes exactly the bytes that must be escaped, wherever they
// fall in a long run of plain bytes, which is read many bytes a step.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "wire/json_string.hpp"

namespace tapewatch {
namespace {

// One byte at a time: the rule itself.
std::string escaped_byte_by_byte(const std::string& text, bool escape_delete) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || (escape_delete && byte == 0x7F)) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

TEST(JsonString, EscapesEachSpecialByteAtEveryPlace) {
  const std::string specials = std::string("\"\\\x7f\x1f\x01\n", 6) + std::string(1, '\0');
  for (const bool escape_delete : {false, true}) {
    for (const char special : specials) {
      for (std::size_t at = 0; at < 40; ++at) {
        // Plain bytes around it, high ones too, which a signed compare would take for controls.
        std::string text(41, 'a');
        text[3] = static_cast<char>(0xC3);
        text[4] = static_cast<char>(0xA9);
        text[at] = special;
        std::string out;
        append_json_string(out, text, escape_delete);
        EXPECT_EQ(out, escaped_byte_by_byte(text, escape_delete))
            << "byte " << +special << " at " << at;
      }
    }
  }
}

}  // namespace
}  // namespace tapewatch
