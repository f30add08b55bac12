#pragma once

#include <cstddef>
#include <string_view>

namespace tapewatch {

// The names both ends of the feed must agree on.

// The path of the scanner's WebSocket endpoint.
inline constexpr std::string_view kFeedPath = "/api/ws/scanner";

// The application protocol (ALPN) a QUIC feed connection negotiates.
inline constexpr std::string_view kQuicApplicationProtocol = "quillfern-scanner";

// The largest WebSocket message the client takes. A whole market's snapshot is
// one message, about 215 bytes a symbol: 64 MiB holds 250,000 symbols with room
// to spare. A larger message ends the attempt (Beast's own default, 16 MiB,
// would refuse the snapshot of a 100,000-symbol market for ever).
inline constexpr std::size_t kMaxWsMessageBytes = std::size_t{64} << 20U;

}  // namespace tapewatch
