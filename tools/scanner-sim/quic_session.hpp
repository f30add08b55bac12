#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "scanner-sim/quic_connection.hpp"

namespace tapewatch::sim {

// What a QUIC client gets once its auth line is answered: after a refusal, the
// connection closes as soon as the reply is acknowledged; after an acceptance,
// the scripted streams, then the feed of the WebSocket endpoint, one message
// per stream, with the count-based faults of the options.
boost::asio::awaitable<void> serve_quic_client(std::shared_ptr<QuicConnection> connection,
                                               bool accepted);

}  // namespace tapewatch::sim
