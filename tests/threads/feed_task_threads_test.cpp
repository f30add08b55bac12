// The feed task on the program's feed thread against real servers on loopback, while the main
// thread does what the user-interface loop does; and quitting while the task connects, receives or
// waits, which must never wait for the network or the retry timer. Both transports. Run under
// ThreadSanitizer by scripts/test.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/args.hpp"
#include "app/feed_thread.hpp"
#include "app/keys.hpp"
#include "app/start_feed.hpp"
#include "scanner-sim/simulator.hpp"
#include "state/app.hpp"
#include "state/views.hpp"
#include "support/eventually.hpp"
#include "support/test_pki.hpp"
#include "transport/feed_task.hpp"

namespace tapewatch {
namespace {

using namespace std::chrono_literals;
using test::eventually;

enum class Transport { wss, quic };

std::string name_of(Transport t) { return t == Transport::wss ? "wss" : "quic"; }

// Long enough that a quit that waited for either would be caught.
constexpr auto kLongWait = 60s;

class FeedThreads : public testing::TestWithParam<Transport> {
 protected:
  static void SetUpTestSuite() {
    pki_ = new test::TestPki();
    cert_ = new test::CertFiles(pki_->issue("good"));
  }
  static void TearDownTestSuite() {
    delete cert_;
    delete pki_;
  }

  bool quic() const { return GetParam() == Transport::quic; }

  sim::SimOptions serving() const {
    sim::SimOptions options;
    options.symbols = 200;
    options.tls = sim::TlsFiles{cert_->chain, cert_->key};
    if (quic()) options.quic.port = 0;
    return options;
  }

  Args args_for(const std::string& url) const {
    Args args;
    args.protocol = quic() ? "quic" : "ws";
    (quic() ? args.quic_url : args.url) = url;
    return args;
  }
  Args args_for(const sim::Simulator& server) const {
    return args_for(quic() ? server.quic_url() : server.url());
  }

  // The program's way: the feed thread runs the one feed task, which feeds the
  // App through the program's sinks. A feed thread never destroys its context
  // (quitting must not wait for a resolver thread); the program has one and
  // keeps it reachable, these tests keep each of theirs.
  void start(FeedThread& thread, const Args& args, std::chrono::milliseconds retry_delay,
             std::chrono::steady_clock::duration idle_timeout = kLongWait) {
    static std::vector<boost::asio::io_context*> kept;
    kept.push_back(&thread.context());
    start_feed_task(thread, feed_target(args), app_,
                    FeedSettings{roots_, retry_delay, idle_timeout});
  }

  bool connected() {
    const std::lock_guard lock(app_->mutex);
    return app_->app.connected;
  }

  // Something that changes with every applied update.
  std::uint64_t volume_sum() {
    const std::lock_guard lock(app_->mutex);
    std::uint64_t sum = 0;
    for (const std::int64_t vol : app_->app.symbols.columns().vol)
      sum += static_cast<std::uint64_t>(vol);
    return sum;
  }

  static test::TestPki* pki_;
  static test::CertFiles* cert_;
  std::string roots_ = pki_->ca_pem();
  AppHandle app_ = make_shared_app(50);
};

test::TestPki* FeedThreads::pki_ = nullptr;
test::CertFiles* FeedThreads::cert_ = nullptr;

// Connections come and go (the server closes each after a few dozen messages)
// while the main thread reads views and handles keys, as each frame does.
TEST_P(FeedThreads, UiLoopReadsWhileTheFeedApplies) {
  sim::SimOptions options = serving();
  options.update_interval = 5ms;
  options.rows_per_second = 4000;
  (quic() ? options.quic.close_after : options.faults.close_after) = 40;
  sim::Simulator server(options);
  auto sessions = [&] {
    return quic() ? server.quic_sessions_accepted() : server.sessions_accepted();
  };

  FeedThread thread;
  start(thread, args_for(server), 20ms);
  bool saw_connected = false;
  bool saw_rows = false;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (sessions() < 4 && std::chrono::steady_clock::now() < deadline) {
    {
      const std::lock_guard lock(app_->mutex);
      saw_connected = saw_connected || app_->app.connected;
      saw_rows = saw_rows || !view_rows(app_->app).empty();
      handle_key(term::KeyEvent::special(term::Key::PageDown), app_->app, 10);
      handle_key(term::KeyEvent::special(term::Key::Tab), app_->app, 10);
    }
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_TRUE(thread.shut_down());
  EXPECT_GE(sessions(), 4u);
  EXPECT_TRUE(saw_connected);
  EXPECT_TRUE(saw_rows);
}

// The server takes the connection and says nothing: the task sits in the
// handshake.
TEST_P(FeedThreads, QuitWhileConnecting) {
  boost::asio::io_context io;  // never run: nothing is ever answered
  const auto loopback = boost::asio::ip::make_address("127.0.0.1");
  boost::asio::ip::tcp::acceptor listener(io, {loopback, 0});
  boost::asio::ip::udp::socket silent(io, {loopback, 0});
  const std::string url =
      quic() ? "quic://127.0.0.1:" + std::to_string(silent.local_endpoint().port())
             : "wss://127.0.0.1:" + std::to_string(listener.local_endpoint().port()) +
                   "/api/ws/scanner";

  FeedThread thread;
  start(thread, args_for(url), kLongWait);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(connected());
  EXPECT_TRUE(thread.shut_down()) << "the thread stayed in the handshake";
}

// Rows flow; after quitting, none are applied any more.
TEST_P(FeedThreads, QuitWhileReceiving) {
  sim::SimOptions options = serving();
  options.update_interval = 5ms;
  sim::Simulator server(options);
  FeedThread thread;
  start(thread, args_for(server), kLongWait);
  ASSERT_TRUE(eventually([&] { return connected() && volume_sum() > 0; }));
  const std::uint64_t before = volume_sum();
  ASSERT_TRUE(eventually([&] { return volume_sum() != before; })) << "updates arrive";

  EXPECT_TRUE(thread.shut_down()) << "the thread stayed in the receive loop";
  const std::uint64_t at_quit = volume_sum();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(volume_sum(), at_quit);
}

// The key is refused, so the task sits in the retry wait.
TEST_P(FeedThreads, QuitWhileWaiting) {
  sim::SimOptions options = serving();
  (quic() ? options.quic.refuse_all_keys : options.faults.refuse_all_keys) = true;
  sim::Simulator server(options);
  auto refused = [&] { return quic() ? server.quic_auth_refused() : server.handshakes_refused(); };
  FeedThread thread;
  start(thread, args_for(server), kLongWait);
  ASSERT_TRUE(eventually([&] { return refused() >= 1; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(connected());
  EXPECT_TRUE(thread.shut_down()) << "the thread stayed in the retry wait";
  EXPECT_EQ(refused(), 1u);
}

// Quitting drops the QUIC connection with a CONNECTION_CLOSE, sent without
// waiting: the server lets go of it at once, not after its idle time-out.
TEST_P(FeedThreads, QuitClosesTheQuicConnection) {
  if (!quic()) GTEST_SKIP() << "a WebSocket is simply released";
  sim::Simulator server(serving());
  FeedThread thread;
  start(thread, args_for(server), kLongWait);
  ASSERT_TRUE(eventually([&] { return connected(); }));
  EXPECT_EQ(server.quic_connections_ended(), 0u);

  EXPECT_TRUE(thread.shut_down());
  EXPECT_TRUE(eventually([&] { return server.quic_connections_ended() == 1; }, 2s));
  EXPECT_EQ(server.quic_connections(), 1u);
}

INSTANTIATE_TEST_SUITE_P(BothTransports, FeedThreads,
                         testing::Values(Transport::wss, Transport::quic),
                         [](const testing::TestParamInfo<Transport>& p) {
                           return name_of(p.param);
                         });

}  // namespace
}  // namespace tapewatch
