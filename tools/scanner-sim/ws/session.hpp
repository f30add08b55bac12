#pragma once

#include <boost/asio/ip/tcp.hpp>

#include "scanner-sim/server_context.hpp"

namespace tapewatch::sim {

// Serves one accepted connection on the server's thread: TLS when the context has
// it, the handshake request (refused with an HTTP error or upgraded), then the feed.
void start_session(ServerContext& context, boost::asio::ip::tcp::socket socket);

}  // namespace tapewatch::sim
