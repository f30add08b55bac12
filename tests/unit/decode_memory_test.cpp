// What decoding asks of the allocator, seen through a replaced operator new: a
// program of its own, so that no other test runs with the replacement.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "feed/message.hpp"

namespace {
std::atomic<std::size_t> largest_request{0};
}  // namespace

void* operator new(std::size_t size) {
  std::size_t seen = largest_request.load();
  while (size > seen && !largest_request.compare_exchange_weak(seen, size)) {
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace tapewatch {
namespace {

// 16 MiB of empty row objects: no row is valid, and none may make the decoder
// ask for room by the array's length (about 1.4 GB of rows) before it checks one.
// The parser's own tape is a few times the text; the bound leaves room for it.
TEST(DecodeMemory, AnArrayOfEmptyObjectsAsksForNoMoreThanItsBytesCanHold) {
  std::string text = R"({"type":"snapshot","symbols":[)";
  constexpr std::size_t kMessageBytes = 16U << 20U;
  text.reserve(kMessageBytes + 16);
  while (text.size() < kMessageBytes) text += "{},";
  text += "{}]}";
  largest_request = 0;
  const DecodeResult result = decode_ws_message(text);
  ASSERT_TRUE(std::holds_alternative<DecodeFailure>(result));
  EXPECT_LT(largest_request.load(), 16 * kMessageBytes);
}

}  // namespace
}  // namespace tapewatch
