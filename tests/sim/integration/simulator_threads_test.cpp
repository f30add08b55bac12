// The simulator's thread against client threads and a stop() from a third one.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

#include "scanner-sim/simulator.hpp"
#include "support/ws_test_client.hpp"

namespace tapewatch::sim {
namespace {

using test::Received;
using test::WsTestClient;

// Three client threads read a flood while this thread stops the simulator. The test passes only if
// each client got some messages and then saw its connection fail.
TEST(SimulatorThreads, ClientsOnTheirOwnThreadsWhileTheServerFloodsAndStops) {
  SimOptions options;
  options.symbols = 40;
  options.rows_per_second = 0;  // flood, so that stop() lands mid-write
  Simulator simulator(options);

  constexpr int kClients = 3;
  // Atomic because this thread polls the counts while the clients raise them. The last kinds need
  // no such care: each thread writes its own element, and they are read only after the join.
  std::array<std::atomic<int>, kClients> messages{};
  std::vector<Received::Kind> last(kClients, Received::Kind::text);
  std::vector<std::thread> threads;
  for (int n = 0; n < kClients; ++n) {
    // The index is captured by value, since the loop changes it while the threads run; the rest is
    // shared by reference and outlives them because they are joined below. A client that cannot
    // connect leaves its count at zero, which the final checks report.
    threads.emplace_back([&, n] {
      WsTestClient client;
      if (!client.connect(simulator.port(), "/api/ws/scanner").upgraded) return;
      while (true) {
        const Received received = client.read(std::chrono::seconds(10));
        last[n] = received.kind;
        if (received.kind != Received::Kind::text) break;
        ++messages[n];
      }
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const auto all_streaming = [&] {
    return std::all_of(messages.begin(), messages.end(),
                       [](const auto& count) { return count.load() > 0; });
  };
  // Stop only once every client is streaming, so that stop() lands mid-flood for each.
  while (!(all_streaming() && simulator.sessions_accepted() == kClients &&
           simulator.request_targets().size() == kClients) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // This also ends the clients' loops: each leaves on its first read that is no text, so the joins
  // can return.
  simulator.stop();
  for (auto& thread : threads) thread.join();
  for (int n = 0; n < kClients; ++n) {
    EXPECT_GT(messages[n].load(), 0) << n;
    EXPECT_EQ(last[n], Received::Kind::failed) << n << ": the stream ends without a close frame";
  }
}

}  // namespace
}  // namespace tapewatch::sim
