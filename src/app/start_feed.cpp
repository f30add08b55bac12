#include "app/start_feed.hpp"

namespace tapewatch {

void start_feed(boost::asio::io_context& runtime, const Args& args, AppHandle app) {
  // The transports are not built yet: until they are, nothing connects and
  // `connected` stays false, so the screen reads "Disconnected".
  (void)runtime;
  (void)args;
  (void)app;
}

}  // namespace tapewatch
