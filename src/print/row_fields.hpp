#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "feed/rows.hpp"

namespace tapewatch {

// One field of a row as the feed sent it: absent, a text, a real or an integer.
using FieldValue = std::variant<std::monostate, std::string_view, double, std::int64_t>;

namespace detail {
inline FieldValue text_field(const std::optional<RowText>& text) {
  if (!text) return std::monostate{};
  return std::string_view(*text);
}
template <typename T>
FieldValue number_field(const std::optional<T>& value) {
  if (!value) return std::monostate{};
  return *value;
}
}  // namespace detail

// Calls `use(name, value)` for every field of a row, in the feed's order, under
// the feed's own names ("float", not the member's name).
template <typename Use>
void for_each_field(const SymbolRow& row, Use&& use) {
  using detail::number_field;
  using detail::text_field;
  use("sym", std::string_view(row.sym));
  use("name", text_field(row.name));
  use("last", row.last);
  use("chg", number_field(row.chg));
  use("vol", row.vol);
  use("rvol", number_field(row.rvol));
  use("float", number_field(row.float_));
  use("gap", number_field(row.gap));
  use("hod", row.hod);
  use("hodc", std::int64_t{row.hodc});
  use("dvol", row.dvol);
  use("mcap", number_field(row.mcap));
  use("sector", text_field(row.sector));
  use("tc", row.tc);
  use("vpm", row.vpm);
}

template <typename Use>
void for_each_field(const AhRow& row, Use&& use) {
  use("sym", std::string_view(row.sym));
  use("name", detail::text_field(row.name));
  use("last", row.last);
  use("prev", row.prev);
  use("chg", row.chg);
  use("vol", row.vol);
  use("dvol", row.dvol);
}

// A number in the shortest form that reads back to the same value, as
// std::to_chars writes it: "12.34", "1e+21", "-0".
void append_number(std::string& out, double value);
void append_number(std::string& out, std::int64_t value);

}  // namespace tapewatch
