/*
 * Decides what happens on a connection once its auth line arrives. The line is checked, logged and
 * answered, and a coroutine then takes over: it closes a refused connection after the reply is
 * delivered, or runs the feed script on an accepted one. The script writes through a sink that
 * opens one stream per message and counts them, and that count triggers the configured faults. A
 * false result from a sink step means the connection is finished, and each caller passes it on.
 */
#include "scanner-sim/quic/session.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "scanner-sim/market/feed_script.hpp"
#include "scanner-sim/quic/auth.hpp"
#include "wire/quic_framing.hpp"

namespace tapewatch::sim {

namespace {

namespace asio = boost::asio;

constexpr std::uint64_t kAuthRefused = 1;
// Same code as a refused key; only the reason text tells the two closes apart.
constexpr std::uint64_t kAuthLineTooLong = 1;
constexpr std::uint64_t kNoError = 0;

// The feed script's sink on an accepted connection: one stream per message,
// and the QUIC faults. GCC 12 miscompiles co_await inside conditions, so
// results go through locals.
class QuicFeedSink final : public FeedSink {
 public:
  explicit QuicFeedSink(std::shared_ptr<QuicServerConnection> connection)
      : connection_(std::move(connection)), quic_(connection_->context().options.quic) {}

  asio::awaitable<bool> begin() override {
    if (quic_.vanish_after_quiet) co_return co_await vanish_after_quiet();
    bool going = co_await after_message();  // a fault set to 0 messages
    for (const std::string& payload : quic_.scripted_streams) {
      if (!going) co_return false;
      going = co_await send_stream(payload);
    }
    // Keep the connection open, quiet, until it ends.
    while (quic_.script_only && going) {
      // The hour is no limit: the loop sleeps again until sleep_until reports that the connection
      // has ended.
      going = co_await connection_->sleep_until(FeedSchedule::Clock::now() + std::chrono::hours(1));
    }
    co_return going;
  }

  asio::awaitable<bool> send(std::string text, std::size_t rows) override {
    const bool going = co_await send_stream(frame_message(text));
    // Rows count only if the feed goes on afterwards: with close_after at 3, the third message is
    // delivered, but send_stream returns false and its rows are not added.
    if (going) connection_->log().rows_sent += rows;
    co_return going;
  }

  asio::awaitable<bool> transport_ping() override { co_return true; }  // QUIC pings by itself

  asio::awaitable<bool> sleep_until(FeedSchedule::Clock::time_point deadline) override {
    const bool going = co_await connection_->sleep_until(deadline);
    co_return going;
  }

  asio::awaitable<void> finish(std::string_view reason) override {
    const bool delivered = co_await connection_->wait_until_delivered();
    // Closes only after delivery, since closing earlier would cut off streams still under way.
    // When the wait fails there is nothing left to close.
    if (delivered) connection_->close(kNoError, reason);
  }

 private:
  // One stream with its FIN. Returns whether the feed goes on.
  asio::awaitable<bool> send_stream(std::string payload) {
    // Counted before the comparisons below, so the first stream is number 1 and a reset_message of
    // 1 hits it. If reset and stall name the same stream, reset wins.
    ++messages_;
    using Half = QuicServerConnection::Half;
    const Half half = quic_.reset_message == messages_   ? Half::then_reset
                      : quic_.stall_message == messages_ ? Half::then_stall
                                                         : Half::none;
    const bool sent = co_await connection_->send_stream(std::move(payload), half);
    if (!sent) co_return false;
    const bool going = co_await after_message();
    co_return going;
  }

  // The client's keep-alive PINGs are acknowledged meanwhile, so the last
  // packet it gets is such an ACK.
  asio::awaitable<bool> vanish_after_quiet() {
    const auto until = FeedSchedule::Clock::now() + *quic_.vanish_after_quiet;
    const bool going = co_await connection_->sleep_until(until);
    // A connection that ended during the quiet spell is left alone; either way the feed script is
    // told to stop.
    if (going) connection_->vanish();
    co_return false;
  }

  // Applies the count-based faults once `messages_` streams are acknowledged.
  asio::awaitable<bool> after_message() {
    const bool closing = quic_.close_after == messages_;
    const bool vanishing = quic_.vanish_after == messages_;
    const bool resetting = quic_.stateless_reset_after == messages_;
    // With close_after at 2, the calls after 0 and 1 messages return here at once, and the call
    // after the second goes on to wait for delivery.
    if (!closing && !vanishing && !resetting) co_return true;
    const bool delivered = co_await connection_->wait_until_delivered();
    if (!delivered) co_return false;
    // When several faults name the same count, closing comes before the stateless reset, and that
    // before vanishing.
    if (closing) {
      connection_->close(quic_.close_error_code, quic_.close_reason);
    } else if (resetting) {
      connection_->reset_statelessly();
    } else {
      connection_->vanish();
    }
    co_return false;
  }

  // Must stay declared before quic_, whose initialiser reads through it.
  std::shared_ptr<QuicServerConnection> connection_;
  const QuicOptions& quic_;
  std::uint64_t messages_ = 0;  // streams opened, scripted ones included
};

// The connection is taken by value so that the coroutine's frame shares ownership of it, and the
// sink lives in the same frame, for as long as the feed runs.
asio::awaitable<void> serve(std::shared_ptr<QuicServerConnection> connection, bool accepted) {
  if (!accepted) {
    const bool delivered = co_await connection->wait_until_delivered();
    if (delivered) connection->close(kAuthRefused, "invalid api key");
    co_return;
  }
  QuicFeedSink sink(connection);
  ServerContext& context = connection->context();
  co_await context.feed.run(sink);
}

void answer_auth_line(std::shared_ptr<QuicServerConnection> connection, std::string line) {
  const SimOptions& options = connection->context().options;
  // Checked before the line is moved into the log, which leaves it unusable.
  const bool accepted = accepts_auth_line(line, options);
  QuicLog& log = connection->log();
  log.record_auth_line(std::move(line));
  if (options.quic.silent_auth) return;  // the connection stays open, unanswered
  ++(accepted ? log.accepted : log.refused);
  // Handed over before serve starts, because the refusal path there waits for delivery and then
  // closes.
  connection->answer(auth_reply(accepted, options.quic), options.quic.finish_after_reply);
  // Fetched in a statement of its own: within the call below, the connection could be moved from
  // before its executor is read.
  const auto executor = connection->executor();
  asio::co_spawn(executor, serve(std::move(connection), accepted), asio::detached);
}

// Closes without a reply, and without recording the line or counting a refusal.
void refuse_long_auth_line(QuicServerConnection& connection) {
  connection.close(kAuthLineTooLong, "auth line too long");
}

}  // namespace

QuicServerConnection::Listener quic_feed_session() {
  return {answer_auth_line, refuse_long_auth_line};
}

}  // namespace tapewatch::sim
