#pragma once

// One WebSocket attempt on addresses the test hands in, as if the endpoint's
// host had resolved to them: neither the hosts file nor DNS takes part.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app_feed_sink.hpp"
#include "state/app.hpp"
#include "support/eventually.hpp"
#include "transport/ws_client.hpp"

namespace tapewatch::test {

// Runs the attempt on a thread of its own until `reached` holds for the App it
// feeds (true), or eventually() gives up (false).
template <typename Predicate>
bool ws_attempt_reaches(const WsEndpoint& endpoint,
                        const std::vector<boost::asio::ip::tcp::endpoint>& addresses,
                        const std::string& roots_pem, Predicate reached) {
  const auto resolved = boost::asio::ip::tcp::resolver::results_type::create(
      addresses.begin(), addresses.end(), endpoint.host, endpoint.port);
  const AppHandle shared = make_shared_app(50);
  AppFeedSink sink(shared);
  boost::asio::io_context io;
  boost::asio::co_spawn(io, ws_connect_resolved(endpoint, resolved, sink, roots_pem),
                        boost::asio::detached);
  std::thread runner([&io] { io.run(); });
  const bool arrived = eventually([&] {
    std::lock_guard lock(shared->mutex);
    return reached(shared->app);
  });
  io.stop();
  runner.join();
  return arrived;
}

}  // namespace tapewatch::test
