/*
 * Checks the text that opens a session and the framing of the messages after it, on plain strings
 * with no connection. The client's side is one JSON line carrying the key; the answer is gathered
 * byte by byte up to a line feed and then tested for acceptance. Messages instead carry a
 * four-byte length before their text, and may arrive in pieces of any size. Both collectors hold
 * their progress between pushes and report when they are finished or over their limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/quic_frames.hpp"
#include "wire/quic_framing.hpp"

namespace tapewatch {
namespace {

TEST(AuthLine, OrdinaryKeysStandExactlyAsGiven) {
  EXPECT_EQ(auth_line(""), "{\"action\":\"auth\",\"api_key\":\"\"}\n");
  EXPECT_EQ(auth_line("k3y-ABC_123.~"), "{\"action\":\"auth\",\"api_key\":\"k3y-ABC_123.~\"}\n");
  EXPECT_EQ(auth_line("ключ€"), "{\"action\":\"auth\",\"api_key\":\"ключ€\"}\n");
}

TEST(AuthLine, KeysCannotBreakTheJsonOrAddMembers) {
  EXPECT_EQ(auth_line(R"(x","admin":true,"y":")"),
            R"({"action":"auth","api_key":"x\",\"admin\":true,\"y\":\""})"
            "\n");
  EXPECT_EQ(auth_line("a\\b"), R"({"action":"auth","api_key":"a\\b"})"
                               "\n");
  EXPECT_EQ(auth_line("a\nb\x01"), R"({"action":"auth","api_key":"a\u000ab\u0001"})"
                                   "\n");
}

// Lower-case ok between double quotes is enough wherever it stands; the reply's structure and the
// member's value do not matter.
TEST(ReplyAccepts, NeedsOkWithItsQuotes) {
  EXPECT_TRUE(reply_accepts(R"({"status":"ok"})"));
  EXPECT_TRUE(reply_accepts(R"({"ok":false})"));  // as a member name too
  EXPECT_TRUE(reply_accepts(R"("ok")"));
  EXPECT_FALSE(reply_accepts(R"({"status":ok})"));
  EXPECT_FALSE(reply_accepts(R"({"status":"OK"})"));
  EXPECT_FALSE(reply_accepts(""));
}

// Stops at the first step other than more, so bytes after the deciding one are not pushed. Empty
// input gives more.
ReplyLine::Step push_all(ReplyLine& line, const std::string& bytes) {
  ReplyLine::Step step = ReplyLine::Step::more;
  for (const char c : bytes) {
    step = line.push(c);
    if (step != ReplyLine::Step::more) break;
  }
  return step;
}

// The line feed does not count towards the 4096 bytes.
TEST(ReplyLine, FourThousandNinetySixBytesFitOneMoreDoesNot) {
  ReplyLine longest;
  EXPECT_EQ(push_all(longest, std::string(4096, 'x') + "\n"), ReplyLine::Step::done);
  EXPECT_EQ(longest.text().size(), 4096u);

  ReplyLine too_long;
  EXPECT_EQ(push_all(too_long, std::string(4097, 'x') + "\n"), ReplyLine::Step::too_large);
}

TEST(ReplyLine, KeepsCarriageReturnDropsLineFeed) {
  ReplyLine line;
  EXPECT_EQ(push_all(line, "{\"status\":\"ok\"}\r\n"), ReplyLine::Step::done);
  EXPECT_EQ(line.text(), "{\"status\":\"ok\"}\r");
}

using test::framed;

TEST(MessageFrame, AssemblesAcrossEverySplit) {
  const std::string message = R"({"type":"ping"})";
  // The message is 15 bytes, so with the length and "tail" there are 23 bytes to split. Splits
  // below 4 cut the length itself, and from 19 on the first push completes the frame.
  const std::string bytes = framed(static_cast<std::uint32_t>(message.size()), message) + "tail";
  for (std::size_t split = 0; split <= bytes.size(); ++split) {
    MessageFrame frame;
    const std::size_t first = frame.push(std::string_view(bytes).substr(0, split));
    std::size_t second = 0;
    if (frame.state() != MessageFrame::State::complete) {
      // Resumes after the bytes taken, which push reports, rather than at the split.
      second = frame.push(std::string_view(bytes).substr(first));
    }
    ASSERT_EQ(frame.state(), MessageFrame::State::complete) << split;
    EXPECT_EQ(frame.text(), message) << split;
    // The bytes after the message are never taken.
    EXPECT_EQ(first + second, 4 + message.size()) << split;
  }
}

// A zero length completes the frame with no text to wait for. One above the limit is refused on
// the length alone: push takes 4 bytes and leaves "abc".
TEST(MessageFrame, LengthsAtTheLimits) {
  MessageFrame empty;
  EXPECT_EQ(empty.push(framed(0, "")), 4u);
  EXPECT_EQ(empty.state(), MessageFrame::State::complete);
  EXPECT_EQ(empty.text(), "");

  MessageFrame largest;
  const std::string text(2'000'000, ' ');
  EXPECT_EQ(largest.push(framed(2'000'000, text)), 2'000'004u);
  EXPECT_EQ(largest.state(), MessageFrame::State::complete);
  EXPECT_EQ(largest.text().size(), 2'000'000u);

  MessageFrame too_long;
  EXPECT_EQ(too_long.push(framed(2'000'001, "abc")), 4u);
  EXPECT_EQ(too_long.state(), MessageFrame::State::too_long);
  EXPECT_EQ(too_long.length(), 2'000'001u);

  MessageFrame huge;
  // The largest 32-bit length; adding the 4 header bytes to it in 32 bits would wrap round to 3.
  huge.push(framed(0xffffffff, ""));
  EXPECT_EQ(huge.state(), MessageFrame::State::too_long);
}

TEST(MessageFrame, ShortStreamStaysIncomplete) {
  MessageFrame frame;
  frame.push(framed(10, "abc"));
  EXPECT_EQ(frame.state(), MessageFrame::State::reading_text);
  MessageFrame header_only;
  // The explicit size is needed because a literal read as a C string would end at its first zero
  // byte and push nothing.
  header_only.push(std::string("\0\0", 2));
  EXPECT_EQ(header_only.state(), MessageFrame::State::reading_length);
}

}  // namespace
}  // namespace tapewatch
