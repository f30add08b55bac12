#pragma once

// The byte formats of the QUIC feed, apart from any stream: the authentication
// line, the reply line and the length-prefixed message of a unidirectional stream.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tapewatch {

inline constexpr std::size_t kMaxReplyBytes = 4096;
inline constexpr std::uint32_t kMaxMessageBytes = 2'000'000;

// {"action":"auth","api_key":"KEY"} and a line feed. The key is escaped as a
// JSON string, so that no key can end the string or add members; an ordinary
// key stands in the line exactly as given.
std::string auth_line(std::string_view api_key);

// One message stream as a server writes it: the text's length as 4 bytes,
// big-endian, then the text. Tests pass a `length` that lies about the text.
std::string frame_message(std::string_view text);
std::string frame_message(std::uint32_t length, std::string_view text);

// The server accepts the key when its reply holds "ok" with the quotes.
bool reply_accepts(std::string_view reply);

// Collects the reply one byte at a time. The line feed ends it and is dropped;
// a carriage return before it stays.
class ReplyLine {
 public:
  enum class Step { more, done, too_large };

  Step push(char byte);
  // The line, once push has said done.
  const std::string& text() const { return line_; }

 private:
  std::string line_;
};

// One message stream: a 4-byte big-endian length N, then N bytes of text.
// Bytes after the message are not part of it.
class MessageFrame {
 public:
  enum class State { reading_length, reading_text, complete, too_long };

  // Takes what it needs from `bytes` and returns how many bytes it took.
  std::size_t push(std::string_view bytes);
  State state() const { return state_; }
  // The announced length, once the four length bytes have arrived.
  std::uint32_t length() const { return length_; }
  // The message, once complete; a buffer of exactly the announced length.
  std::string& text() { return text_; }

 private:
  State state_ = State::reading_length;
  unsigned char header_[4] = {};
  std::size_t header_bytes_ = 0;
  std::uint32_t length_ = 0;
  std::string text_;
  std::size_t text_bytes_ = 0;
};

}  // namespace tapewatch
