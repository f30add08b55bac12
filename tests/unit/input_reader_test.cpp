// The event reader over a real pipe: reads end where the writes did.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <system_error>

#include "support/input_decoding.hpp"
#include "term/events.hpp"
#include "term/terminal.hpp"

namespace {

using namespace tapewatch::test;

struct Pipe {
  Pipe() {
    if (::pipe(fds) != 0) fds[0] = fds[1] = -1;
  }
  ~Pipe() { ::close(fds[0]), ::close(fds[1]); }
  int fds[2] = {-1, -1};
};

// A real pipe stands in for the terminal, so reads end where the writes did.
class Reader : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(pipe_.fds[0], -1); }
  void write(const std::string& bytes) {
    ASSERT_EQ(::write(pipe_.fds[1], bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  std::optional<Event> next() {
    std::error_code error;
    std::optional<Event> e = reader_.next(std::chrono::milliseconds{100}, error);
    EXPECT_FALSE(error) << error.message();
    return e;
  }
  Pipe pipe_;
  Terminal terminal_{pipe_.fds[0], -1};
  EventReader reader_{terminal_};
};

TEST_F(Reader, EscEndingAShortReadIsTheEscKey) {
  write("x\x1b");
  EXPECT_EQ(next(), Event{ch('x')});
  EXPECT_EQ(next(), Event{special(Key::Esc)});
}

// Frames go on while a paste waits for its end: each wait returns empty-handed.
TEST_F(Reader, PasteWaitingForItsEndLetsFramesGoOn) {
  write("\x1b[200~some pasted ");
  for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(next(), std::nullopt);
  write("text, quite long \x1b[201~");
  EXPECT_EQ(next(), Event{PasteEvent{"some pasted text, quite long "}});
}

TEST_F(Reader, EventsPutBackComeFirstAndInOrder) {
  write("c");
  reader_.put_back({Event{ch('a')}, Event{ch('b')}});
  EXPECT_EQ(next(), Event{ch('a')});
  EXPECT_EQ(next(), Event{ch('b')});
  EXPECT_EQ(next(), Event{ch('c')});
}

TEST_F(Reader, SequenceCutByAFullReadWaitsForItsRest) {
  write(std::string(Terminal::kReadBytes - 1, 'x') + "\x1b");
  for (std::size_t i = 0; i + 1 < Terminal::kReadBytes; ++i) ASSERT_EQ(next(), Event{ch('x')});
  write("[A");
  EXPECT_EQ(next(), Event{special(Key::Up)});
}
}  // namespace
