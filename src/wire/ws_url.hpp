#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tapewatch {

// Where one WebSocket attempt goes, read from a "ws" or "wss" URL.
struct WsEndpoint {
  bool tls = false;    // "wss"
  std::string host;    // a name, or an address without the brackets of an IPv6 literal
  std::string port;    // the URL's port, else 443 for "wss" and 80 for "ws"
  std::string target;  // path and query of the handshake request; "/" when the path is empty

  bool operator==(const WsEndpoint&) const = default;
};

// Nothing when the text is not an absolute URL with scheme "ws" or "wss" and a host.
std::optional<WsEndpoint> parse_ws_url(std::string_view url);

}  // namespace tapewatch
