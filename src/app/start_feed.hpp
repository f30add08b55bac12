#pragma once

#include <memory>

#include "app/args.hpp"
#include "app/feed_thread.hpp"
#include "state/app.hpp"
#include "transport/feed_sink.hpp"
#include "transport/feed_task.hpp"

namespace tapewatch {

// What the feed task needs of the settings: the QUIC transport when the protocol
// setting is exactly "quic", the WebSocket one otherwise.
FeedTarget feed_target(const Args& args);

// What the connection box says of the settings: the transport, its URL with the
// API key masked, and a hint when the protocol setting is "quic" in other letters.
void describe_feed(const Args& args, FeedStatus& status);

// The chain of sinks the feed task hands what it receives to, its head first. It
// ends in the App's own sink; one that passes every message on (a recorder, say)
// goes in front of it, and no transport changes.
std::shared_ptr<FeedSink> feed_sinks(AppHandle app);

// Starts the one feed task of `thread`, detached, with its own handle to the App.
void start_feed_task(FeedThread& thread, FeedTarget target, AppHandle app, FeedSettings settings);

// Starts exactly one feed task on the feed thread as the settings ask, with the
// compiled-in roots: the QUIC task when the protocol setting is exactly "quic",
// the WebSocket task otherwise.
void start_feed(FeedThread& thread, const Args& args, AppHandle app);
// The same with a chain of sinks of the caller's, which ends in the App's.
void start_feed(FeedThread& thread, const Args& args, AppHandle app,
                std::shared_ptr<FeedSink> sinks);

}  // namespace tapewatch
