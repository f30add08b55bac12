#pragma once

#include <boost/asio/io_context.hpp>

#include "app/args.hpp"
#include "state/app.hpp"
#include "transport/feed_task.hpp"

namespace tapewatch {

// What the feed task needs of the settings: the QUIC transport when the protocol
// setting is exactly "quic", the WebSocket one otherwise.
FeedTarget feed_target(const Args& args);

// What the connection box says of the settings: the transport, its URL with the
// API key masked, and a hint when the protocol setting is "quic" in other letters.
void describe_feed(const Args& args, FeedStatus& status);

// Starts exactly one feed task on the runtime, detached, with its own handle to the
// App: the QUIC task when the protocol setting is exactly "quic", the WebSocket task
// otherwise.
void start_feed(boost::asio::io_context& runtime, const Args& args, AppHandle app);

}  // namespace tapewatch
