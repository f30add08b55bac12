#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include "feed/message.hpp"

namespace tapewatch::test {

// The decoded message, or nothing when the text is not a feed message.
inline std::optional<WsMessage> decoded(std::string_view text) {
  auto result = decode_ws_message(text);
  if (auto* message = std::get_if<WsMessage>(&result)) return std::move(*message);
  return std::nullopt;
}

}  // namespace tapewatch::test
