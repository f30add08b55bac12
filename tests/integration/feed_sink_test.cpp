// What a transport hands its sinks, seen through a sink that writes down each
// call and passes it on to the program's own: the seam where a recorder goes.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/app_feed_sink.hpp"
#include "state/app.hpp"
#include "support/eventually.hpp"
#include "support/feed_texts.hpp"
#include "support/recording_sink.hpp"
#include "support/scripted_ws_server.hpp"
#include "support/table_rows.hpp"
#include "transport/feed_task.hpp"

namespace tapewatch {
namespace {

using namespace std::chrono_literals;
using test::message;
using test::minimal_row;
using test::WsStep;

// Every message the server sent reaches the front of the chain in order: as text
// where it is text, counted without text where it is not; an empty ping never;
// the close reason apart. The App behind the chain is fed as if nothing stood in
// front of its sink: the rows of every text, and a count that leaves out the
// empty ping and the close.
TEST(FeedSinkChain, ARecorderInFrontSeesEveryMessageInOrder) {
  const std::string snapshot = message("snapshot", minimal_row("A") + "," + minimal_row("B"));
  const std::string ping_row = message("update", minimal_row("P"));
  const std::string update = message("update", minimal_row("C"));
  const std::string close_row = message("update", minimal_row("Q"));
  ASSERT_LE(ping_row.size(), 125U);
  ASSERT_LE(close_row.size(), 123U);
  test::ScriptedWsServer server({{WsStep::Text, snapshot},
                                 {WsStep::Binary, "\xFF\xFE not UTF-8"},
                                 {WsStep::Ping, ""},
                                 {WsStep::Ping, ping_row},
                                 {WsStep::Binary, update},
                                 {WsStep::Text, "not a feed message"},
                                 {WsStep::Close, close_row}});

  const AppHandle app = make_shared_app(50);
  const auto recorder = std::make_shared<test::RecordingSink>(std::make_shared<AppFeedSink>(app));
  boost::asio::io_context io;
  FeedTarget target;
  target.ws_url = server.url();
  boost::asio::co_spawn(io, run_feed(target, recorder, FeedSettings{"", 1h}),
                        boost::asio::detached);
  std::thread thread([&io] { io.run(); });
  const bool ended = test::eventually([&] { return recorder->calls().size() >= 10; });
  io.stop();
  thread.join();
  ASSERT_TRUE(ended);

  EXPECT_EQ(recorder->calls(), (std::vector<std::string>{
                                   "attempt",
                                   "not connected",
                                   "connected",
                                   "message: " + snapshot,
                                   "message without text",
                                   "message: " + ping_row,
                                   "message: " + update,
                                   "message: not a feed message",
                                   "close reason: " + close_row,
                                   "ended: the service closed the feed: " + close_row,
                               }));
  const std::lock_guard lock(app->mutex);
  std::set<std::string> symbols;
  for (const SymbolRow& row : test::all_rows(app->app.symbols)) symbols.insert(row.sym);
  EXPECT_EQ(symbols, (std::set<std::string>{"A", "B", "C", "P", "Q"}));
  EXPECT_EQ(app->app.feed.messages.load(), 5U);
  EXPECT_EQ(app->app.feed.attempts, 1U);
  EXPECT_FALSE(app->app.connected);
}

}  // namespace
}  // namespace tapewatch
