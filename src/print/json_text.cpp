#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "print/row_fields.hpp"
#include "print/write_view.hpp"
#include "term/utf8.hpp"
#include "term/width.hpp"

namespace tapewatch {

namespace {

void append_escape(std::string& out, char32_t unit) {
  constexpr std::string_view kHex = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xFU];
}

// A JSON string that reads back to the same text, with every character that
// could act on a terminal (control and format characters) written as an escape:
// `jq` and any JSON reader get the text exactly, a terminal shows none of it raw.
void append_string(std::string& out, std::string_view text) {
  out += '"';
  while (!text.empty()) {
    const term::Decoded d = term::decode_utf8(text);
    if (d.ch == U'"' || d.ch == U'\\') {
      out += '\\';
      out += static_cast<char>(d.ch);
    } else if (term::drawn_as_replacement(d.ch)) {
      if (d.ch > 0xFFFF) {  // as a UTF-16 surrogate pair
        const char32_t v = d.ch - 0x10000;
        append_escape(out, 0xD800 + (v >> 10));
        append_escape(out, 0xDC00 + (v & 0x3FF));
      } else {
        append_escape(out, d.ch);
      }
    } else {
      // An invalid byte (the feed's texts are checked UTF-8, so none) as U+FFFD.
      term::append_utf8(out, d.ch);
    }
    text.remove_prefix(d.length);
  }
  out += '"';
}

void append_value(std::string& out, const FieldValue& value) {
  std::visit(
      [&out](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
          out += "null";
        } else if constexpr (std::is_same_v<V, std::string_view>) {
          append_string(out, v);
        } else if constexpr (std::is_same_v<V, double>) {
          if (std::isfinite(v)) {
            append_number(out, v);
          } else {
            out += "null";  // JSON has no infinity; no feed text decodes to one
          }
        } else {
          append_number(out, v);
        }
      },
      value);
}

template <typename Row>
void write_objects(const std::vector<Row>& rows, FdOutput& out) {
  std::string& text = out.buffer();
  text += '[';
  const char* before_row = "\n";
  for (const Row& row : rows) {
    text += before_row;
    before_row = ",\n";
    char before_field = '{';
    for_each_field(row, [&](std::string_view name, const FieldValue& value) {
      text += before_field;
      before_field = ',';
      append_string(text, name);
      text += ':';
      append_value(text, value);
    });
    text += '}';
    out.flush(FdOutput::kChunk);
    if (out.stopped()) return;
  }
  text += rows.empty() ? "]\n" : "\n]\n";
}

}  // namespace

void write_json(const PrintedView& view, FdOutput& out) {
  if (view.after_hours) {
    write_objects(view.ah_rows, out);
  } else {
    write_objects(view.rows, out);
  }
}

}  // namespace tapewatch
