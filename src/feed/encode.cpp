/*
 * Writes messages as JSON by appending to a single string. encode_ws_message picks the type name
 * from the variant's alternative; append_list_message writes the envelope and calls back into
 * append_row_json for each row. There an ObjectWriter lives for one row: its constructor opens the
 * object, each written field ends in a comma, and its destructor closes it.
 */
#include "feed/encode.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "wire/json_string.hpp"

namespace tapewatch {

namespace {

template <typename Number>
void append_number(std::string& out, Number value) {
  if constexpr (std::is_floating_point_v<Number>) {
    if (!std::isfinite(value)) {
      out.append("null");
      return;
    }
  }
  // The longest double in shortest form, such as -1.7976931348623157e+308, takes 24 characters and
  // the longest 64-bit integer 20, so to_chars has room for either.
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), result.ptr);
}

// Writes `"key":value,` for one field; absent optionals are left out.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }
  // Drops the comma after the last field; with no field written the text still ends in the opening
  // brace, giving {}.
  ~ObjectWriter() {
    if (out_.back() == ',') out_.pop_back();
    out_.push_back('}');
  }
  ObjectWriter(const ObjectWriter&) = delete;
  ObjectWriter& operator=(const ObjectWriter&) = delete;

  void text(std::string_view key, std::string_view value) {
    name(key);
    append_json_string(out_, value);
    out_.push_back(',');
  }
  template <typename Number>
  void number(std::string_view key, Number value) {
    name(key);
    append_number(out_, value);
    out_.push_back(',');
  }
  // The cast selects the plain overload: a RowText converts to std::string_view and to an optional
  // alike, so without it the call is ambiguous.
  void text(std::string_view key, const std::optional<RowText>& value) {
    if (value) text(key, std::string_view(*value));
  }
  // An optional matches both number templates; this one is more specialized and wins.
  template <typename Number>
  void number(std::string_view key, const std::optional<Number>& value) {
    if (value) number(key, *value);
  }

 private:
  void name(std::string_view key) {
    append_json_string(out_, key);
    out_.push_back(':');
  }
  std::string& out_;
};

template <typename Row>
void append_message(std::string& out, std::string_view type, const std::vector<Row>& rows) {
  append_list_message(out, type, rows.size(), [&rows](std::string& text, std::size_t i) {
    append_row_json(text, rows[i]);
  });
}

}  // namespace

// With no optional set, this writes just the eight keys in SymbolRowFormat::kRequired.
void append_row_json(std::string& out, const SymbolRow& row) {
  ObjectWriter object(out);
  object.text("sym", std::string_view(row.sym));
  object.text("name", row.name);
  object.number("last", row.last);
  object.number("chg", row.chg);
  object.number("vol", row.vol);
  object.number("rvol", row.rvol);
  object.number("float", row.float_);
  object.number("gap", row.gap);
  object.number("hod", row.hod);
  object.number("hodc", row.hodc);
  object.number("dvol", row.dvol);
  object.number("mcap", row.mcap);
  object.text("sector", row.sector);
  object.number("tc", row.tc);
  object.number("vpm", row.vpm);
}

void append_row_json(std::string& out, const AhRow& row) {
  ObjectWriter object(out);
  object.text("sym", std::string_view(row.sym));
  object.text("name", row.name);
  object.number("last", row.last);
  object.number("prev", row.prev);
  object.number("chg", row.chg);
  object.number("vol", row.vol);
  object.number("dvol", row.dvol);
}

std::string encode_ws_message(const WsMessage& message) {
  std::string out;
  std::visit(
      [&out](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, Snapshot>) {
          append_message(out, "snapshot", m.symbols);
        } else if constexpr (std::is_same_v<M, Update>) {
          append_message(out, "update", m.symbols);
        } else if constexpr (std::is_same_v<M, AfterHoursGainers>) {
          append_message(out, "afterhours", m.symbols);
        } else {
          // Reached by whatever alternative is not named above, so a new one needs its own branch.
          out.append(R"({"type":"ping"})");
        }
      },
      message);
  return out;
}

}  // namespace tapewatch
