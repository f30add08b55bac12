#pragma once

#include <chrono>

namespace tapewatch {

// How long an attempt waits on a silent server (no answer to a connect or a
// handshake, no traffic on an open connection) before it gives up and the feed
// task's retry takes over. Thirty seconds is the usual default of QUIC stacks;
// the WebSocket transport uses the same so both notice a vanished server alike.
inline constexpr std::chrono::steady_clock::duration kIdleTimeout = std::chrono::seconds(30);

}  // namespace tapewatch
