#pragma once

#include <string_view>
#include <variant>
#include <vector>

#include "feed/rows.hpp"

namespace tapewatch {

// One decoded feed message. Lists keep the order of the JSON array, duplicates
// included; a message owns its rows.
struct Snapshot {
  std::vector<SymbolRow> symbols;
  bool operator==(const Snapshot&) const = default;
};
struct Update {
  std::vector<SymbolRow> symbols;
  bool operator==(const Update&) const = default;
};
struct AfterHoursGainers {
  std::vector<AhRow> symbols;
  bool operator==(const AfterHoursGainers&) const = default;
};
struct Ping {
  bool operator==(const Ping&) const = default;
};

using WsMessage = std::variant<Snapshot, Update, AfterHoursGainers, Ping>;

// Why a text was rejected; for diagnosis only, never shown. Points at static text.
struct DecodeFailure {
  std::string_view description;
};

using DecodeResult = std::variant<WsMessage, DecodeFailure>;

// Decodes one feed text, all or nothing: any fault anywhere (syntax, shape, a
// missing, repeated or mistyped field, nesting deeper than 127 levels, a number
// beyond the finite reals) rejects the whole text. Safe on any thread.
DecodeResult decode_ws_message(std::string_view text);

}  // namespace tapewatch
