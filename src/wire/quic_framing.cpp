/*
 * Writes and reads the byte formats of the QUIC feed with no stream in sight. ReplyLine and
 * MessageFrame keep their place between pushes, so received bytes may come in pieces of any size.
 */
#include "wire/quic_framing.hpp"

#include <algorithm>

#include "wire/json_string.hpp"

namespace tapewatch {

std::string auth_line(std::string_view api_key) {
  std::string line = R"({"action":"auth","api_key":)";
  append_json_string(line, api_key);
  line += "}\n";
  return line;
}

std::string frame_message(std::uint32_t length, std::string_view text) {
  std::string bytes;
  bytes.reserve(4 + text.size());
  for (int shift = 24; shift >= 0; shift -= 8) {
    // The highest byte goes first: a length of 258 is written as 00 00 01 02.
    bytes.push_back(static_cast<char>((length >> shift) & 0xFFU));
  }
  bytes.append(text);
  return bytes;
}

std::string frame_message(std::string_view text) {
  return frame_message(static_cast<std::uint32_t>(text.size()), text);
}

bool reply_accepts(std::string_view reply) {
  return reply.find(R"("ok")") != std::string_view::npos;
}

ReplyLine::Step ReplyLine::push(char byte) {
  if (byte == '\n') return Step::done;
  line_ += byte;
  // The size is checked after the byte is added, so 4096 bytes still give more and the 4097th
  // gives too_large.
  return line_.size() > kMaxReplyBytes ? Step::too_large : Step::more;
}

std::size_t MessageFrame::push(std::string_view bytes) {
  std::size_t taken = 0;
  if (state_ == State::reading_length) {
    // The four length bytes may be split over several calls; header_bytes_ remembers how many are
    // in.
    while (header_bytes_ < 4 && taken < bytes.size()) {
      header_[header_bytes_++] = static_cast<unsigned char>(bytes[taken++]);
    }
    if (header_bytes_ < 4) return taken;
    length_ = std::uint32_t{header_[0]} << 24 | std::uint32_t{header_[1]} << 16 |
              std::uint32_t{header_[2]} << 8 | std::uint32_t{header_[3]};
    // This test must stay ahead of the assign below, so that an oversized announcement allocates
    // nothing.
    if (length_ > kMaxMessageBytes) {
      state_ = State::too_long;
      return taken;
    }
    // Exactly the announced length, zeroed, before any of it arrives.
    text_.assign(length_, '\0');
    // An empty message is complete at once, as no further byte belongs to it.
    state_ = length_ == 0 ? State::complete : State::reading_text;
  }
  if (state_ == State::reading_text) {
    const std::size_t wanted = std::min(bytes.size() - taken, text_.size() - text_bytes_);
    std::copy_n(bytes.data() + taken, wanted, text_.data() + text_bytes_);
    text_bytes_ += wanted;
    taken += wanted;
    if (text_bytes_ == text_.size()) state_ = State::complete;
  }
  return taken;
}

}  // namespace tapewatch
