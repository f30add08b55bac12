#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "feed/row_text.hpp"

namespace tapewatch {

// Full Unicode upper-casing (one character may become several, as ß becomes SS),
// with the root locale so that the result never depends on the user's locale.
// Writes into `out`, reusing its capacity.
void to_upper_into(std::string_view text, std::string& out);
std::string to_upper(std::string_view text);

// Matches one row against the search text, already upper-cased: an empty search
// matches everything; otherwise the symbol as stored, or the upper-cased name,
// must contain it. `scratch` is a buffer reused across rows.
bool matches_search(std::string_view sym, std::optional<std::string_view> name,
                    std::string_view upper_search, std::string& scratch);

// A view of an optional text.
inline std::optional<std::string_view> optional_view(const std::optional<RowText>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

}  // namespace tapewatch
