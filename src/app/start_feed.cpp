#include "app/start_feed.hpp"

#include <utility>

#include "transport/feed_task.hpp"
#include "transport/trusted_roots.hpp"

namespace tapewatch {

FeedTarget feed_target(const Args& args) {
  return FeedTarget{args.protocol == "quic" ? FeedProtocol::quic : FeedProtocol::websocket,
                    args.url, args.quic_url, args.api_key};
}

void start_feed(boost::asio::io_context& runtime, const Args& args, AppHandle app) {
  start_feed_task(runtime, feed_target(args), std::move(app), FeedSettings{built_in_roots_pem()});
}

}  // namespace tapewatch
