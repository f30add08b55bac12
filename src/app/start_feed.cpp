/*
 * Turns the settings into a feed target, a status for the connection box and a running feed task.
 * The transport is chosen in one place, feed_target, which both the description and the task go
 * through, so the two agree. start_feed fills in the status before it spawns the task;
 * start_feed_task only spawns.
 */
#include "app/start_feed.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string_view>
#include <utility>

#include "app/app_feed_sink.hpp"
#include "transport/feed_task.hpp"
#include "transport/trusted_roots.hpp"
#include "wire/connection_url.hpp"

namespace tapewatch {

FeedTarget feed_target(const Args& args) {
  return FeedTarget{args.protocol == "quic" ? FeedProtocol::quic : FeedProtocol::websocket,
                    args.url, args.quic_url, args.api_key};
}

namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    // tolower is undefined for negative values other than EOF, which a plain char can hold, hence
    // the casts.
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

void describe_feed(const Args& args, FeedStatus& status) {
  const FeedTarget target = feed_target(args);
  if (target.protocol == FeedProtocol::quic) {
    status.transport = "QUIC";
    status.url = mask_api_key(target.quic_url);
    // The status may still carry a hint from an earlier description.
    status.hint.clear();
    return;
  }
  status.transport = "WebSocket";
  // The key is put into the URL first and masked after, so the box shows the URL's full form
  // without revealing the key.
  status.url = mask_api_key(build_connection_url(target.ws_url, target.api_key));
  // Only exactly "quic" selects QUIC; a user who wrote it otherwise should see why.
  status.hint = equal_ignoring_case(args.protocol, "quic")
                    ? "--protocol " + args.protocol + " selects the WebSocket; QUIC needs \"quic\""
                    : "";
}

std::shared_ptr<FeedSink> feed_sinks(AppHandle app) {
  return std::make_shared<AppFeedSink>(std::move(app));
}

void start_feed_task(FeedThread& thread, FeedTarget target, AppHandle app, FeedSettings settings) {
  thread.spawn(run_feed(std::move(target), feed_sinks(std::move(app)), settings));
}

void start_feed(FeedThread& thread, const Args& args, AppHandle app) {
  // The handle is copied here because the next line moves it away.
  std::shared_ptr<FeedSink> sinks = feed_sinks(app);
  start_feed(thread, args, std::move(app), std::move(sinks));
}

void start_feed(FeedThread& thread, const Args& args, AppHandle app,
                std::shared_ptr<FeedSink> sinks) {
  {
    // The inner block releases the mutex before the task is spawned.
    const std::lock_guard lock(app->mutex);
    describe_feed(args, app->app.feed);
  }
  thread.spawn(run_feed(feed_target(args), std::move(sinks), FeedSettings{built_in_roots_pem()}));
}

}  // namespace tapewatch
