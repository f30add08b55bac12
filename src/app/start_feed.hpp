#pragma once

#include <boost/asio/io_context.hpp>

#include "app/app.hpp"
#include "app/args.hpp"

namespace tapewatch {

// Starts exactly one feed task on the runtime, detached, with its own handle to the
// App: the QUIC task when the protocol setting is exactly "quic", the WebSocket task
// otherwise.
void start_feed(boost::asio::io_context& runtime, const Args& args, AppHandle app);

}  // namespace tapewatch
