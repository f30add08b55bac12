#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "scanner-sim/options.hpp"
#include "wire/connection_url.hpp"
#include "wire/protocol.hpp"

namespace tapewatch::sim {

// Why a handshake request is answered with an HTTP error instead of an upgrade.
struct Refusal {
  unsigned status;  // 404, 426 or 401
  std::string body;
};

// Decides on one handshake request from its target ("/path?query") alone:
// the feed path, a WebSocket upgrade, and the API key when one is required.
std::optional<Refusal> check_request(std::string_view target, bool is_websocket_upgrade,
                                     const SimOptions& options);

// The first value of a query parameter, with %XX escapes decoded ('+' stays '+').
// Absent when the target has no parameter of that name.
std::optional<std::string> query_parameter(std::string_view target, std::string_view name);

// Decodes %XX escapes, as the client's URL rules do.
using tapewatch::percent_decode;

}  // namespace tapewatch::sim
