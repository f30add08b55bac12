#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tapewatch {

// What a read of a receiving stream gives: bytes that have arrived (consume
// what you use), or the end of the stream, or why it failed.
struct StreamChunk {
  std::string_view bytes;
  bool ended = false;
  std::optional<std::string> failure;
};

// The streams of one QUIC connection as the reader sees them: what arrived on
// each and how far it was read, which server-opened streams wait to be
// accepted, and the stream credit the server gets back. It is told what
// happened and answers with what the connection must tell the server; it never
// talks to the network itself.
//
// The server may have at most the granted number of streams open at once: one
// it has opened stays open until we are done with it (released) and it has
// finished or reset it (closed). Only then is the stream retired, and only a
// retired stream earns the server credit for one more. That credit is held
// back and given in batches: kCreditPerFlush at once in a long run of streams,
// so that the server need not wait for the end of the run; the rest once the
// reader waits and the server may open no more.
class QuicStreams {
 public:
  // Credit for this many retired streams goes out at once.
  static constexpr std::uint64_t kCreditPerFlush = 25;

  // `allowed`: how many streams the server may open from the start.
  explicit QuicStreams(std::uint64_t allowed) : allowed_(allowed) {}

  // Events on the connection.
  void opened_by_us(std::int64_t stream);
  void opened_by_server(std::int64_t stream);
  // Data past what arrived so far; `fin` when the stream ends with it.
  void received(std::int64_t stream, std::string_view bytes, bool fin);
  void reset_by_server(std::int64_t stream, std::uint64_t code);
  // The connection has let go of the stream (finished or reset, and done).
  void closed(std::int64_t stream);

  // The reader's side. What a read gives now, or nothing when it must wait.
  std::optional<StreamChunk> chunk(std::int64_t stream) const;
  // `count` bytes of the last chunk are used; false when the stream is unknown,
  // so that its flow control window need not move.
  bool consume(std::int64_t stream, std::size_t count);
  // The next stream the server opened, in the order opened.
  std::optional<std::int64_t> accept();
  // The reader is done with the stream.
  struct Released {
    // Ask the server to stop sending it: it was neither read to its end, nor
    // reset, nor closed.
    bool stop_sending = false;
    bool retired = false;  // closed already: its credit is held back from now on
  };
  Released release(std::int64_t stream);

  // Credit to give the server now, no longer held back: all of it once it
  // makes a batch (else nothing)...
  std::uint64_t take_batch_credit();
  // ...or all of it while nothing waits to be accepted and the server has
  // opened every stream it may.
  std::uint64_t take_credit_when_server_blocked();
  // Nothing waits to be accepted and the server may open no more: only a
  // stream it closes can change that.
  bool server_out_of_streams() const;
  // Server-opened streams not yet closed, read or not.
  std::size_t open_server_streams() const {
    return static_cast<std::size_t>(server_opened_ - server_closed_);
  }

 private:
  struct Stream {
    std::string data;
    std::size_t read_position = 0;
    bool fin = false;
    std::optional<std::uint64_t> reset_code;
    bool closed = false;    // the connection has let go of it
    bool released = false;  // the reader has
  };

  void retire(std::unordered_map<std::int64_t, Stream>::iterator stream);
  std::uint64_t take_credit();

  std::unordered_map<std::int64_t, Stream> streams_;
  std::deque<std::int64_t> incoming_;  // server-opened streams not yet accepted
  std::uint64_t server_opened_ = 0;
  std::uint64_t server_closed_ = 0;
  std::uint64_t allowed_ = 0;      // streams the server may have opened so far
  std::uint64_t credit_held_ = 0;  // streams retired and not yet given back
};

}  // namespace tapewatch
