#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "feed/decode_document.hpp"

namespace tapewatch {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// Level of each row object: message object, "symbols" array, row.
constexpr std::size_t kRowLevel = 3;

// --- values -----------------------------------------------------------------

bool read_text(element value, std::string& out) {
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS) return false;
  out.assign(text);
  return true;
}

bool read_text(element value, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return true;
  }
  return read_text(value, out.emplace());
}

// Any number is a real: integers are converted to the nearest one.
bool read_real(element value, double& out) {
  return value.get_double().get(out) == simdjson::SUCCESS;
}

bool read_real(element value, std::optional<double>& out) {
  if (value.is_null()) {
    out.reset();
    return true;
  }
  return read_real(value, out.emplace());
}

// Only a number written without fraction or exponent, within range.
bool read_integer(element value, std::int64_t& out) {
  return value.get_int64().get(out) == simdjson::SUCCESS;
}

bool read_integer(element value, std::optional<std::int64_t>& out) {
  if (value.is_null()) {
    out.reset();
    return true;
  }
  return read_integer(value, out.emplace());
}

bool read_integer(element value, std::uint32_t& out) {
  std::uint64_t wide = 0;
  if (value.get_uint64().get(wide) != simdjson::SUCCESS) return false;
  if (wide > std::numeric_limits<std::uint32_t>::max()) return false;
  out = static_cast<std::uint32_t>(wide);
  return true;
}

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

// Field numbers double as bit positions in the mask of fields seen.
enum SymbolField : std::uint8_t {
  kSym,
  kName,
  kLast,
  kChg,
  kVol,
  kRvol,
  kFloat,
  kGap,
  kHod,
  kHodc,
  kDvol,
  kMcap,
  kSector,
  kTc,
  kVpm,
  kNotASymbolField
};

constexpr std::uint32_t bit(unsigned field) { return 1U << field; }

constexpr std::uint32_t kSymbolRequired =
    bit(kSym) | bit(kLast) | bit(kVol) | bit(kHod) | bit(kHodc) | bit(kDvol) | bit(kTc) | bit(kVpm);

SymbolField symbol_field(std::string_view key) {
  switch (key.size()) {
    case 2:
      return key == "tc" ? kTc : kNotASymbolField;
    case 3:
      if (key == "sym") return kSym;
      if (key == "chg") return kChg;
      if (key == "vol") return kVol;
      if (key == "gap") return kGap;
      if (key == "hod") return kHod;
      if (key == "vpm") return kVpm;
      return kNotASymbolField;
    case 4:
      if (key == "last") return kLast;
      if (key == "name") return kName;
      if (key == "rvol") return kRvol;
      if (key == "hodc") return kHodc;
      if (key == "dvol") return kDvol;
      if (key == "mcap") return kMcap;
      return kNotASymbolField;
    case 5:
      return key == "float" ? kFloat : kNotASymbolField;
    case 6:
      return key == "sector" ? kSector : kNotASymbolField;
    default:
      return kNotASymbolField;
  }
}

bool read_symbol_field(SymbolField field, element value, SymbolRow& row) {
  switch (field) {
    case kSym:
      return read_text(value, row.sym);
    case kName:
      return read_text(value, row.name);
    case kLast:
      return read_real(value, row.last);
    case kChg:
      return read_real(value, row.chg);
    case kVol:
      return read_integer(value, row.vol);
    case kRvol:
      return read_real(value, row.rvol);
    case kFloat:
      return read_integer(value, row.float_);
    case kGap:
      return read_real(value, row.gap);
    case kHod:
      return read_real(value, row.hod);
    case kHodc:
      return read_integer(value, row.hodc);
    case kDvol:
      return read_real(value, row.dvol);
    case kMcap:
      return read_real(value, row.mcap);
    case kSector:
      return read_text(value, row.sector);
    case kTc:
      return read_integer(value, row.tc);
    case kVpm:
      return read_integer(value, row.vpm);
    case kNotASymbolField:
      break;
  }
  return false;
}

enum AhField : std::uint8_t {
  kAhSym,
  kAhName,
  kAhLast,
  kAhPrev,
  kAhChg,
  kAhVol,
  kAhDvol,
  kNotAnAhField
};

constexpr std::uint32_t kAhRequired =
    bit(kAhSym) | bit(kAhLast) | bit(kAhPrev) | bit(kAhChg) | bit(kAhVol) | bit(kAhDvol);

AhField ah_field(std::string_view key) {
  if (key == "sym") return kAhSym;
  if (key == "name") return kAhName;
  if (key == "last") return kAhLast;
  if (key == "prev") return kAhPrev;
  if (key == "chg") return kAhChg;
  if (key == "vol") return kAhVol;
  if (key == "dvol") return kAhDvol;
  return kNotAnAhField;
}

bool read_ah_field(AhField field, element value, AhRow& row) {
  switch (field) {
    case kAhSym:
      return read_text(value, row.sym);
    case kAhName:
      return read_text(value, row.name);
    case kAhLast:
      return read_real(value, row.last);
    case kAhPrev:
      return read_real(value, row.prev);
    case kAhChg:
      return read_real(value, row.chg);
    case kAhVol:
      return read_integer(value, row.vol);
    case kAhDvol:
      return read_real(value, row.dvol);
    case kNotAnAhField:
      break;
  }
  return false;
}

struct SymbolRowFormat {
  using Row = SymbolRow;
  using Field = SymbolField;
  static constexpr Field kUnknown = kNotASymbolField;
  static constexpr std::uint32_t kRequired = kSymbolRequired;
  // Fewer bytes than the smallest text with every required field,
  // {"sym":"","last":0,"vol":0,"hod":0,"hodc":0,"dvol":0,"tc":0,"vpm":0}.
  static constexpr std::size_t kMinRowBytes = 64;
  static Field field(std::string_view key) { return symbol_field(key); }
  static bool read(Field f, element value, Row& row) { return read_symbol_field(f, value, row); }
};

struct AhRowFormat {
  using Row = AhRow;
  using Field = AhField;
  static constexpr Field kUnknown = kNotAnAhField;
  static constexpr std::uint32_t kRequired = kAhRequired;
  // Fewer bytes than {"sym":"","last":0,"prev":0,"chg":0,"vol":0,"dvol":0}.
  static constexpr std::size_t kMinRowBytes = 48;
  static Field field(std::string_view key) { return ah_field(key); }
  static bool read(Field f, element value, Row& row) { return read_ah_field(f, value, row); }
};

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
    if ((seen & bit(field)) != 0) return DecodeFailure{"a field is repeated in a row"};
    seen |= bit(field);
    if (!Format::read(field, member.value, row)) return DecodeFailure{"a field has the wrong type"};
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

enum class Kind : std::uint8_t { Snapshot, Update, AfterHours, Ping };

std::optional<Kind> message_kind(element value) {
  std::string_view type;
  if (value.get_string().get(type) != simdjson::SUCCESS) return std::nullopt;
  if (type == "snapshot") return Kind::Snapshot;
  if (type == "update") return Kind::Update;
  if (type == "afterhours") return Kind::AfterHours;
  if (type == "ping") return Kind::Ping;
  return std::nullopt;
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
      if (auto failure = decode_rows<SymbolRowFormat>(symbols, text_bytes, message.symbols))
        return *failure;
      return WsMessage{std::move(message)};
    }
    case Kind::Update: {
      Update message;
      if (auto failure = decode_rows<SymbolRowFormat>(symbols, text_bytes, message.symbols))
        return *failure;
      return WsMessage{std::move(message)};
    }
    case Kind::AfterHours: {
      AfterHoursGainers message;
      if (auto failure = decode_rows<AhRowFormat>(symbols, text_bytes, message.symbols))
        return *failure;
      return WsMessage{std::move(message)};
    }
    case Kind::Ping:
      break;
  }
  return WsMessage{Ping{}};
}

}  // namespace tapewatch
