/*
 * Carries one connection attempt from URL to message loop, then explains why it ended.
 * connect_and_consume walks the steps in order and records each in QuicNotes before starting it,
 * so a failure returned from anywhere leaves behind the step it happened in. quic_attempt gives
 * that record and the failure text to describe, which picks the kind of end and its wording;
 * quic_connect_and_consume returns the bare failure. The key exchange must succeed before the sink
 * hears anything.
 */
#include "transport/quic_client.hpp"

#include <boost/asio/this_coro.hpp>

#include "transport/quic_resolve.hpp"
#include "wire/connection_url.hpp"
#include "wire/protocol.hpp"
#include "wire/quic_framing.hpp"
#include "wire/utf8.hpp"

namespace tapewatch {

namespace {

namespace asio = boost::asio;

// Reads one message stream to the end of its message and hands it to the sink.
// Every problem with the stream (it fails, ends early, announces too much)
// drops that message only.
asio::awaitable<void> consume_message_stream(QuicConnection& connection, std::int64_t stream,
                                             FeedSink& sink) {
  MessageFrame frame;
  while (frame.state() == MessageFrame::State::reading_length ||
         frame.state() == MessageFrame::State::reading_text) {
    const StreamChunk chunk = co_await connection.read(stream);
    if (chunk.ended || chunk.failure) co_return;
    // push() reports how many bytes it took, and just that many are given back as flow control
    // credit.
    connection.consume(stream, frame.push(chunk.bytes));
  }
  // Any other final state means the frame gave up on the message. The rest of the stream stays
  // unread, and the caller's release deals with it.
  if (frame.state() != MessageFrame::State::complete) co_return;
  hand_on(sink, frame.text());
}

// How far an attempt came, and what the connection knew when it failed.
struct QuicNotes {
  // The step in progress, not the last one finished. auth_refused is apart from auth because there
  // the server did answer.
  enum class Stage {
    url,
    resolve,
    open,
    handshake,
    auth,
    auth_refused,
    receiving
  } stage = Stage::url;
  // Copied out of the connection, which no longer exists when describe() runs.
  std::string certificate_fault;
  bool protocol_refused = false;
};

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The stage decides first and the text only refines it, so the same "timed out" reads differently
// during the handshake and during authentication.
AttemptEnd describe(const QuicFailure& failure, const QuicNotes& notes, std::string_view url,
                    bool has_key) {
  using Kind = AttemptEndKind;
  using Stage = QuicNotes::Stage;
  const std::string& text = failure.text;
  switch (notes.stage) {
    case Stage::url: {
      // The parser's words may quote the URL's query, a key with it: only a URL
      // without one keeps them.
      std::string reason = "not a QUIC URL: " + mask_api_key(url);
      if (url.find('?') == std::string_view::npos) reason += " (" + text + ")";
      return {Kind::bad_url, std::move(reason)};
    }
    case Stage::resolve:
      return {Kind::no_such_host, "no such host"};
    case Stage::open:
      return {Kind::failed, text};
    case Stage::handshake:
      // The specific causes come before the text: a certificate fault or a refused protocol would
      // otherwise be reported as a general handshake failure.
      if (!notes.certificate_fault.empty()) {
        return {Kind::untrusted, "certificate not trusted: " + notes.certificate_fault};
      }
      if (notes.protocol_refused) {
        return {Kind::rejected, "the server does not speak the scanner protocol (ALPN " +
                                    std::string(kQuicApplicationProtocol) + ")"};
      }
      if (text == "connection refused") return {Kind::refused, text};
      if (contains(text, "timed out"))
        return {Kind::no_reply, "no reply from the service (timed out)"};
      return {Kind::tls_failed, "QUIC handshake failed: " + text};
    case Stage::auth:
      // A search rather than a comparison, since the text may carry a prefix such as "read_line
      // failed: " from quic_read_line.
      if (contains(text, "timed out")) {
        return {Kind::no_reply, "no answer to the API key (timed out)"};
      }
      return {Kind::failed, "sending the API key failed: " + text};
    case Stage::auth_refused:
      return {Kind::key_refused,
              (has_key ? "the service refused the API key: " : "the service wants an API key: ") +
                  text};
    case Stage::receiving:
      break;
  }
  return {Kind::closed, "the feed ended: " + text};
}

// The reference and view parameters, `notes` included, must outlive the whole coroutine; both
// callers ensure this by awaiting it in place.
asio::awaitable<QuicFailure> connect_and_consume(const std::string& quic_url,
                                                 const std::string& api_key, FeedSink& sink,
                                                 std::string_view roots_pem,
                                                 std::chrono::steady_clock::duration idle_timeout,
                                                 QuicNotes& notes) {
  using Stage = QuicNotes::Stage;
  // Only a check, its parts are dropped: it keeps a malformed URL in the url stage, apart from a
  // failed lookup.
  if (auto split = split_quic_url(quic_url); auto* failure = std::get_if<QuicFailure>(&split)) {
    co_return std::move(*failure);
  }
  notes.stage = Stage::resolve;
  QuicTargetOrFailure target = co_await resolve_quic_url(quic_url);
  if (auto* failure = std::get_if<QuicFailure>(&target)) co_return std::move(*failure);

  notes.stage = Stage::open;
  auto opened = QuicConnection::open(co_await asio::this_coro::executor,
                                     std::get<QuicTarget>(target), roots_pem, idle_timeout);
  if (auto* failure = std::get_if<QuicFailure>(&opened)) co_return std::move(*failure);
  // `opened` keeps ownership, so every co_return below also destroys the connection.
  QuicConnection& connection = *std::get<std::unique_ptr<QuicConnection>>(opened);

  notes.stage = Stage::handshake;
  QuicConnection::Failure handshake_failure = co_await connection.handshake();
  if (handshake_failure) {
    // Both must be read before returning, while the connection still exists.
    notes.certificate_fault = connection.certificate_fault();
    notes.protocol_refused = connection.protocol_refused();
    co_return std::move(*handshake_failure);
  }

  notes.stage = Stage::auth;
  auto bidi = co_await connection.open_bidi_stream();
  if (auto* failure = std::get_if<QuicFailure>(&bidi)) co_return std::move(*failure);
  const std::int64_t auth_stream = std::get<std::int64_t>(bidi);

  QuicConnection::Failure write_failure =
      co_await connection.write_all(auth_stream, auth_line(api_key));
  if (write_failure) co_return std::move(*write_failure);

  auto reply = co_await quic_read_line(connection, auth_stream);
  if (auto* failure = std::get_if<QuicFailure>(&reply)) co_return std::move(*failure);
  const std::string& reply_text = std::get<std::string>(reply);
  if (!reply_accepts(reply_text)) {
    notes.stage = Stage::auth_refused;
    // quic_attempt strips this prefix by its exact text, as it does the one in the loop below;
    // change them together.
    co_return QuicFailure{"QUIC auth failed: " + reply_text};
  }
  notes.stage = Stage::receiving;
  sink.connected(true);

  // Streams strictly one after another: the next is taken once this one is released.
  while (true) {
    auto next = co_await connection.accept_uni_stream();
    if (auto* failure = std::get_if<QuicFailure>(&next)) {
      co_return QuicFailure{"QUIC uni stream error: " + failure->text};
    }
    const std::int64_t stream = std::get<std::int64_t>(next);
    co_await consume_message_stream(connection, stream, sink);
    // Runs whether the message was delivered or dropped. Without it, unfinished streams would pile
    // up against kOpenStreamLimit and the server could open no more.
    connection.release_uni_stream(stream);
  }
}

}  // namespace

asio::awaitable<std::variant<std::string, QuicFailure>> quic_read_line(QuicConnection& connection,
                                                                       std::int64_t stream) {
  // Lives across reads, so a line split over several chunks is joined.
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
      // `taken` includes the byte just pushed: for a chunk "OK\nX" it is 3 at the line feed, and
      // "X" stays unread.
      connection.consume(stream, taken);
      if (step == ReplyLine::Step::too_large) co_return QuicFailure{"Response too large"};
      // Checked on the whole line, because a chunk may end in the middle of a multi-byte
      // character.
      if (!valid_utf8(line.text())) co_return QuicFailure{"the reply is not valid UTF-8"};
      co_return line.text();
    }
    connection.consume(stream, chunk.bytes.size());
  }
}

asio::awaitable<QuicFailure> quic_connect_and_consume(
    const std::string& quic_url, const std::string& api_key, FeedSink& sink,
    std::string_view roots_pem, std::chrono::steady_clock::duration idle_timeout) {
  QuicNotes notes;
  co_return co_await connect_and_consume(quic_url, api_key, sink, roots_pem, idle_timeout, notes);
}

asio::awaitable<AttemptEnd> quic_attempt(const std::string& quic_url,
                                         const std::optional<std::string>& api_key, FeedSink& sink,
                                         std::string_view roots_pem,
                                         std::chrono::steady_clock::duration idle_timeout) {
  QuicNotes notes;
  // The temporary string from value_or() lives until this full expression ends, thus through the
  // entire await.
  const QuicFailure failure = co_await connect_and_consume(quic_url, api_key.value_or(""), sink,
                                                           roots_pem, idle_timeout, notes);
  std::string reason = failure.text;
  // The texts below name what failed; the reply and close texts after the
  // prefixes are the server's.
  for (const std::string_view prefix : {"QUIC auth failed: ", "QUIC uni stream error: "}) {
    if (reason.starts_with(prefix)) reason.erase(0, prefix.size());
  }
  // has_value() separates a missing key from an empty one, though both send the same line.
  co_return describe(QuicFailure{reason}, notes, quic_url, api_key.has_value());
}

}  // namespace tapewatch
