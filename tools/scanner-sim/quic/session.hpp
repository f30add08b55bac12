#pragma once

#include "scanner-sim/quic/connection.hpp"

namespace tapewatch::sim {

// The feed's side of every QUIC connection: its auth line is checked, logged
// and answered. After a refusal the connection closes as soon as the reply is
// acknowledged; after an acceptance come the scripted streams, then the feed
// script, one message per stream, with the count-based QUIC faults.
QuicServerConnection::Listener quic_feed_session();

}  // namespace tapewatch::sim
