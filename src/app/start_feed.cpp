#include "app/start_feed.hpp"

#include "transport/feed_task.hpp"
#include "transport/trusted_roots.hpp"

namespace tapewatch {

void start_feed(boost::asio::io_context& runtime, const Args& args, AppHandle app) {
  start_feed_task(runtime, args, std::move(app), FeedSettings{built_in_roots_pem()});
}

}  // namespace tapewatch
