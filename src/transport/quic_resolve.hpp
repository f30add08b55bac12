#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>

#include "wire/quic_url.hpp"

namespace tapewatch {

// Where a QUIC URL leads: an address literal as it is; a host name through the
// system resolver, awaited without blocking the thread, and its first address.
// The host name stays the name the certificate must carry.
boost::asio::awaitable<QuicTargetOrFailure> resolve_quic_url(std::string url);

}  // namespace tapewatch
