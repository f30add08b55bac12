#include "transport/quic_client.hpp"

#include <boost/asio/this_coro.hpp>

#include "state/apply.hpp"
#include "wire/quic_framing.hpp"
#include "wire/utf8.hpp"

namespace tapewatch {

namespace {

namespace asio = boost::asio;

// Reads one message stream to the end of its message and applies it. Every
// problem with the stream (it fails, ends early, announces too much, is not
// UTF-8) drops that message only.
asio::awaitable<void> consume_message_stream(QuicConnection& connection, std::int64_t stream,
                                             FeedDecoder& decoder, SharedApp& shared) {
  MessageFrame frame;
  while (frame.state() == MessageFrame::State::reading_length ||
         frame.state() == MessageFrame::State::reading_text) {
    const StreamChunk chunk = co_await connection.read(stream);
    if (chunk.ended || chunk.failure) co_return;
    connection.consume(stream, frame.push(chunk.bytes));
  }
  if (frame.state() == MessageFrame::State::complete && valid_utf8(frame.text())) {
    apply_ws_message(shared, decoder, frame.text());
  }
}

}  // namespace

asio::awaitable<std::variant<std::string, QuicFailure>> quic_read_line(QuicConnection& connection,
                                                                       std::int64_t stream) {
  ReplyLine line;
  while (true) {
    const StreamChunk chunk = co_await connection.read(stream);
    if (chunk.failure) co_return QuicFailure{"read_line failed: " + *chunk.failure};
    if (chunk.ended) {
      co_return QuicFailure{"read_line failed: the stream ended before a line feed"};
    }
    // Byte by byte, taking nothing past the line feed.
    for (std::size_t taken = 0; taken < chunk.bytes.size();) {
      const ReplyLine::Step step = line.push(chunk.bytes[taken++]);
      if (step == ReplyLine::Step::more) continue;
      connection.consume(stream, taken);
      if (step == ReplyLine::Step::too_large) co_return QuicFailure{"Response too large"};
      if (!valid_utf8(line.text())) co_return QuicFailure{"the reply is not valid UTF-8"};
      co_return line.text();
    }
    connection.consume(stream, chunk.bytes.size());
  }
}

asio::awaitable<QuicFailure> quic_connect_and_consume(
    const std::string& quic_url, const std::string& api_key, SharedApp& shared,
    std::string_view roots_pem, std::chrono::steady_clock::duration idle_timeout) {
  QuicTargetOrFailure target = parse_quic_url(quic_url);
  if (auto* failure = std::get_if<QuicFailure>(&target)) co_return std::move(*failure);

  auto opened = QuicConnection::open(co_await asio::this_coro::executor,
                                     std::get<QuicTarget>(target), roots_pem, idle_timeout);
  if (auto* failure = std::get_if<QuicFailure>(&opened)) co_return std::move(*failure);
  QuicConnection& connection = *std::get<std::unique_ptr<QuicConnection>>(opened);

  QuicConnection::Failure handshake_failure = co_await connection.handshake();
  if (handshake_failure) co_return std::move(*handshake_failure);

  auto bidi = co_await connection.open_bidi_stream();
  if (auto* failure = std::get_if<QuicFailure>(&bidi)) co_return std::move(*failure);
  const std::int64_t auth_stream = std::get<std::int64_t>(bidi);

  QuicConnection::Failure write_failure =
      co_await connection.write_all(auth_stream, auth_line(api_key));
  if (write_failure) co_return std::move(*write_failure);

  auto reply = co_await quic_read_line(connection, auth_stream);
  if (auto* failure = std::get_if<QuicFailure>(&reply)) co_return std::move(*failure);
  const std::string& reply_text = std::get<std::string>(reply);
  if (!reply_accepts(reply_text)) co_return QuicFailure{"QUIC auth failed: " + reply_text};
  set_connected(shared, true);

  // Streams strictly one after another: the next is taken once this one is released.
  FeedDecoder decoder;  // the connection's own: its buffers go when the connection does
  while (true) {
    auto next = co_await connection.accept_uni_stream();
    if (auto* failure = std::get_if<QuicFailure>(&next)) {
      co_return QuicFailure{"QUIC uni stream error: " + failure->text};
    }
    const std::int64_t stream = std::get<std::int64_t>(next);
    co_await consume_message_stream(connection, stream, decoder, shared);
    connection.release_uni_stream(stream);
  }
}

}  // namespace tapewatch
