#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "feed/decode_document.hpp"
#include "feed/row_fields.hpp"

namespace tapewatch {

namespace {

using fields::Kind;
using fields::kRowLevel;
using simdjson::dom::element;
using simdjson::dom::element_type;

// --- values -----------------------------------------------------------------

// One member's value, read by the type rules of fields::read_*_field.
struct DomValue {
  element value;

  std::optional<std::string_view> string() const {
    std::string_view text;
    if (value.get_string().get(text) != simdjson::SUCCESS) return std::nullopt;
    return text;
  }
  bool text(std::string& out) const {
    const auto text = string();
    if (text) out.assign(*text);
    return text.has_value();
  }
  bool text(std::optional<RowText>& out) const {
    if (value.is_null()) {
      out.reset();
      return true;
    }
    const auto text = string();
    if (text) out.emplace(*text);
    return text.has_value();
  }
  // Any number is a real: integers are converted to the nearest one.
  bool real(double& out) const { return value.get_double().get(out) == simdjson::SUCCESS; }
  bool real(std::optional<double>& out) const {
    if (value.is_null()) {
      out.reset();
      return true;
    }
    return real(out.emplace());
  }
  // Only a number written without fraction or exponent, within range.
  bool integer(std::int64_t& out) const { return value.get_int64().get(out) == simdjson::SUCCESS; }
  bool integer(std::optional<std::int64_t>& out) const {
    if (value.is_null()) {
      out.reset();
      return true;
    }
    return integer(out.emplace());
  }
  bool integer(std::uint32_t& out) const {
    std::uint64_t wide = 0;
    if (value.get_uint64().get(wide) != simdjson::SUCCESS) return false;
    if (wide > std::numeric_limits<std::uint32_t>::max()) return false;
    out = static_cast<std::uint32_t>(wide);
    return true;
  }
};

// True when no container inside `value`, which stands at `level`, is nested
// deeper than the limit. Only ignored members need this walk: every other value
// is a row, a scalar, or a container that fails its type rule anyway.
bool nesting_ok(element value, std::size_t level) {
  switch (value.type()) {
    case element_type::ARRAY: {
      if (level > kMaxLevels) return false;
      const simdjson::dom::array array(value);
      for (element child : array) {
        if (!nesting_ok(child, level + 1)) return false;
      }
      return true;
    }
    case element_type::OBJECT: {
      if (level > kMaxLevels) return false;
      const simdjson::dom::object object(value);
      for (auto field : object) {
        if (!nesting_ok(field.value, level + 1)) return false;
      }
      return true;
    }
    default:
      return true;
  }
}

// --- rows -------------------------------------------------------------------

// Decodes one row object into `row`, which starts with every field at its default.
template <typename Format>
std::optional<DecodeFailure> decode_row(element value, typename Format::Row& row) {
  simdjson::dom::object object;
  if (value.get_object().get(object) != simdjson::SUCCESS) {
    return DecodeFailure{"a row is not an object"};
  }
  std::uint32_t seen = 0;
  for (auto member : object) {
    const auto field = Format::field(member.key);
    if (field == Format::kUnknown) {
      if (!nesting_ok(member.value, kRowLevel + 1)) return DecodeFailure{"nesting too deep"};
      continue;
    }
    if ((seen & fields::bit(field)) != 0) return DecodeFailure{"a field is repeated in a row"};
    seen |= fields::bit(field);
    DomValue read{member.value};
    if (!Format::read(field, read, row)) return DecodeFailure{"a field has the wrong type"};
  }
  if ((seen & Format::kRequired) != Format::kRequired) {
    return DecodeFailure{"a row lacks a required field"};
  }
  return std::nullopt;
}

template <typename Format>
std::optional<DecodeFailure> decode_rows(element symbols, std::size_t text_bytes,
                                         std::vector<typename Format::Row>& rows) {
  simdjson::dom::array array;
  if (symbols.get_array().get(array) != simdjson::SUCCESS) {
    return DecodeFailure{"\"symbols\" is not an array"};
  }
  // Room for no more rows than the text can hold valid ones: an array of empty
  // objects must not make the client ask for gigabytes before a row is checked.
  rows.reserve(std::min(array.size(), text_bytes / Format::kMinRowBytes + 1));
  for (element value : array) {
    if (auto failure = decode_row<Format>(value, rows.emplace_back())) return failure;
  }
  return std::nullopt;
}

// --- the message ------------------------------------------------------------

std::optional<Kind> message_kind(element value) {
  std::string_view type;
  if (value.get_string().get(type) != simdjson::SUCCESS) return std::nullopt;
  return fields::message_kind(type);
}

}  // namespace

// "type" may follow the payload, so the whole object is read before the variant
// is chosen.
DecodeResult decode_document(element root, std::size_t text_bytes) {
  simdjson::dom::object object;
  if (root.get_object().get(object) != simdjson::SUCCESS) {
    return DecodeFailure{"the message is not an object"};
  }
  std::optional<Kind> kind;
  int type_count = 0;
  int symbols_count = 0;
  element symbols;
  for (auto member : object) {
    if (member.key == "type") {
      if (++type_count > 1) return DecodeFailure{"\"type\" is repeated"};
      kind = message_kind(member.value);
      if (!kind) return DecodeFailure{"\"type\" is not a known kind"};
    } else if (member.key == "symbols") {
      ++symbols_count;
      symbols = member.value;
    } else if (!nesting_ok(member.value, 2)) {
      return DecodeFailure{"nesting too deep"};
    }
  }
  if (!kind) return DecodeFailure{"\"type\" is missing"};

  if (*kind == Kind::Ping) {
    // A ping ignores every other member, "symbols" included, whatever it holds.
    for (auto member : object) {
      if (member.key == "symbols" && !nesting_ok(member.value, 2)) {
        return DecodeFailure{"nesting too deep"};
      }
    }
    return WsMessage{Ping{}};
  }
  if (symbols_count != 1) return DecodeFailure{"\"symbols\" is missing or repeated"};

  switch (*kind) {
    case Kind::Snapshot: {
      Snapshot message;
      if (auto failure = decode_rows<fields::SymbolRowFormat>(symbols, text_bytes, message.symbols))
        return *failure;
      return WsMessage{std::move(message)};
    }
    case Kind::Update: {
      Update message;
      if (auto failure = decode_rows<fields::SymbolRowFormat>(symbols, text_bytes, message.symbols))
        return *failure;
      return WsMessage{std::move(message)};
    }
    case Kind::AfterHours: {
      AfterHoursGainers message;
      if (auto failure = decode_rows<fields::AhRowFormat>(symbols, text_bytes, message.symbols))
        return *failure;
      return WsMessage{std::move(message)};
    }
    case Kind::Ping:
      break;
  }
  return WsMessage{Ping{}};
}

}  // namespace tapewatch
