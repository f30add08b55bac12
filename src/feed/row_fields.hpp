#pragma once

// The fields of a row and of a message, shared by the two ways of reading a
// text (decode.cpp over a parsed tree, walk_decode.cpp over the text itself);
// not for other callers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "feed/rows.hpp"

namespace tapewatch::fields {

// Levels: the message object is 1, the "symbols" array 2, each row 3.
inline constexpr std::size_t kRowLevel = 3;

enum class Kind : std::uint8_t { Snapshot, Update, AfterHours, Ping };

inline std::optional<Kind> message_kind(std::string_view type) {
  if (type == "snapshot") return Kind::Snapshot;
  if (type == "update") return Kind::Update;
  if (type == "afterhours") return Kind::AfterHours;
  if (type == "ping") return Kind::Ping;
  return std::nullopt;
}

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

inline SymbolField symbol_field(std::string_view key) {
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

// `Value` reads one JSON value by the type rules: text (a string, or null for
// an optional), real (any number) and integer (no fraction or exponent, in range).
template <typename Value>
bool read_symbol_field(SymbolField field, Value& value, SymbolRow& row) {
  switch (field) {
    case kSym:
      return value.text(row.sym);
    case kName:
      return value.text(row.name);
    case kLast:
      return value.real(row.last);
    case kChg:
      return value.real(row.chg);
    case kVol:
      return value.integer(row.vol);
    case kRvol:
      return value.real(row.rvol);
    case kFloat:
      return value.integer(row.float_);
    case kGap:
      return value.real(row.gap);
    case kHod:
      return value.real(row.hod);
    case kHodc:
      return value.integer(row.hodc);
    case kDvol:
      return value.real(row.dvol);
    case kMcap:
      return value.real(row.mcap);
    case kSector:
      return value.text(row.sector);
    case kTc:
      return value.integer(row.tc);
    case kVpm:
      return value.integer(row.vpm);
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

inline AhField ah_field(std::string_view key) {
  if (key == "sym") return kAhSym;
  if (key == "name") return kAhName;
  if (key == "last") return kAhLast;
  if (key == "prev") return kAhPrev;
  if (key == "chg") return kAhChg;
  if (key == "vol") return kAhVol;
  if (key == "dvol") return kAhDvol;
  return kNotAnAhField;
}

template <typename Value>
bool read_ah_field(AhField field, Value& value, AhRow& row) {
  switch (field) {
    case kAhSym:
      return value.text(row.sym);
    case kAhName:
      return value.text(row.name);
    case kAhLast:
      return value.real(row.last);
    case kAhPrev:
      return value.real(row.prev);
    case kAhChg:
      return value.real(row.chg);
    case kAhVol:
      return value.integer(row.vol);
    case kAhDvol:
      return value.real(row.dvol);
    case kNotAnAhField:
      break;
  }
  return false;
}

struct SymbolRowFormat {
  using Row = SymbolRow;
  using Field = SymbolField;
  static constexpr Field kUnknown = kNotASymbolField;
  static constexpr std::uint32_t kRequired = bit(kSym) | bit(kLast) | bit(kVol) | bit(kHod) |
                                             bit(kHodc) | bit(kDvol) | bit(kTc) | bit(kVpm);
  // Fewer bytes than the smallest text with every required field,
  // {"sym":"","last":0,"vol":0,"hod":0,"hodc":0,"dvol":0,"tc":0,"vpm":0}.
  static constexpr std::size_t kMinRowBytes = 64;
  // Fewer tokens than that row: braces, 8 keys, colons and values, 7 commas.
  static constexpr std::size_t kMinRowTokens = 32;
  // The keys in field order, which is also the order rows are written in.
  static constexpr std::array<std::string_view, kUnknown> kKeys{
      "sym", "name", "last", "chg",  "vol",    "rvol", "float", "gap",
      "hod", "hodc", "dvol", "mcap", "sector", "tc",   "vpm"};
  static Field field(std::string_view key) { return symbol_field(key); }
  template <typename Value>
  static bool read(Field f, Value& value, Row& row) {
    return read_symbol_field(f, value, row);
  }
};

struct AhRowFormat {
  using Row = AhRow;
  using Field = AhField;
  static constexpr Field kUnknown = kNotAnAhField;
  static constexpr std::uint32_t kRequired =
      bit(kAhSym) | bit(kAhLast) | bit(kAhPrev) | bit(kAhChg) | bit(kAhVol) | bit(kAhDvol);
  // Fewer bytes than {"sym":"","last":0,"prev":0,"chg":0,"vol":0,"dvol":0}.
  static constexpr std::size_t kMinRowBytes = 48;
  // Fewer tokens than that row: braces, 6 keys, colons and values, 5 commas.
  static constexpr std::size_t kMinRowTokens = 24;
  static constexpr std::array<std::string_view, kUnknown> kKeys{"sym", "name", "last", "prev",
                                                                "chg", "vol",  "dvol"};
  static Field field(std::string_view key) { return ah_field(key); }
  template <typename Value>
  static bool read(Field f, Value& value, Row& row) {
    return read_ah_field(f, value, row);
  }
};

}  // namespace tapewatch::fields
