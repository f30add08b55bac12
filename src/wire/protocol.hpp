#pragma once

#include <string_view>

namespace tapewatch {

// The names both ends of the feed must agree on.

// The path of the scanner's WebSocket endpoint.
inline constexpr std::string_view kFeedPath = "/api/ws/scanner";

// The application protocol (ALPN) a QUIC feed connection negotiates.
inline constexpr std::string_view kQuicApplicationProtocol = "quillfern-scanner";

}  // namespace tapewatch
