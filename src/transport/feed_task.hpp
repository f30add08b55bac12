#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "app/args.hpp"
#include "transport/timeouts.hpp"
#include "transport/ws_client.hpp"

namespace tapewatch {

// What every attempt of the feed task needs besides its URL.
struct FeedSettings {
  std::string_view roots_pem;  // the trusted roots, a PEM bundle that outlives the task
  std::chrono::steady_clock::duration retry_delay = std::chrono::seconds(5);
  // Bounds each connection step and the silence on an open connection; the
  // connection pings after half of it.
  std::chrono::steady_clock::duration idle_timeout = kIdleTimeout;
};

// Stores the connection flag; the feed task is its only writer.
void set_connected(SharedApp& shared, bool connected);

// The WebSocket feed task: attempt, clear `connected`, wait, again, forever.
boost::asio::awaitable<void> ws_consumer_loop(std::string connection_url, AppHandle app,
                                              FeedSettings settings);

// The QUIC feed task: attempt, clear `connected`, wait, again, forever. The key
// is empty when none is configured.
boost::asio::awaitable<void> quic_consumer_loop(std::string quic_url, std::string api_key,
                                                AppHandle app, FeedSettings settings);

// Starts the one feed task of the run on `io`, detached: nothing waits for it and
// stopping the context drops it wherever it waits.
void start_feed_task(boost::asio::io_context& io, const Args& args, AppHandle app,
                     FeedSettings settings);

}  // namespace tapewatch
