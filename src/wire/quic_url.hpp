#pragma once

#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "wire/quic_failure.hpp"

namespace tapewatch {

// Where a QUIC attempt goes: the server's address and the name its certificate
// must carry (the host as written, or the address of an address literal).
struct QuicTarget {
  boost::asio::ip::udp::endpoint address;
  std::string server_name;
};

using QuicTargetOrFailure = std::variant<QuicTarget, QuicFailure>;

// A QUIC URL before any lookup: a host and port still to resolve.
struct QuicHostPort {
  std::string host;
  std::uint16_t port = 0;
};

// The text rules alone: "quic://" then an address literal with a port
// ("1.2.3.4:4433", "[::1]:4433", a target), or a host and a port split at the
// last colon (to resolve), or why the text is no QUIC URL. Never touches the network.
std::variant<QuicTarget, QuicHostPort, QuicFailure> split_quic_url(std::string_view url);

}  // namespace tapewatch
