// CSV as RFC 4180 has it: CRLF line ends, a field quoted when it holds a comma, a
// quote or a line break, a quote inside doubled.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "print/row_fields.hpp"
#include "print/write_view.hpp"
#include "term/width.hpp"

namespace tapewatch {

namespace {

// A spreadsheet takes a cell that starts with one of these as a formula, and a
// server's text must never run as one: such a text gets a leading "'".
bool looks_like_formula(std::string_view text) {
  return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

void append_text(std::string& out, std::string_view raw) {
  // Control and format characters as the screen draws them, so that no escape
  // sequence reaches a terminal that shows the file.
  const std::string text = (looks_like_formula(raw) ? "'" : "") + term::as_drawn(raw);
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    out += text;
    return;
  }
  out += '"';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void append_value(std::string& out, const FieldValue& value) {
  std::visit(
      [&out](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::string_view>) {
          append_text(out, v);
        } else if constexpr (!std::is_same_v<V, std::monostate>) {
          append_number(out, v);
        }
      },
      value);
}

template <typename Row>
void write_records(const std::vector<Row>& rows, FdOutput& out) {
  std::string& line = out.buffer();
  const char* separator = "";
  for_each_field(Row{}, [&](std::string_view name, const FieldValue&) {
    line += separator;
    line += name;
    separator = ",";
  });
  line += "\r\n";
  for (const Row& row : rows) {
    separator = "";
    for_each_field(row, [&](std::string_view, const FieldValue& value) {
      line += separator;
      append_value(line, value);
      separator = ",";
    });
    line += "\r\n";
    out.flush(FdOutput::kChunk);
    if (out.stopped()) return;
  }
}

}  // namespace

void write_csv(const PrintedView& view, FdOutput& out) {
  if (view.after_hours) {
    write_records(view.ah_rows, out);
  } else {
    write_records(view.rows, out);
  }
}

}  // namespace tapewatch
