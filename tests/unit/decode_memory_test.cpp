// What decoding asks of the allocator, seen through a replaced operator new: a
// program of its own, so that no other test runs with the replacement.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "feed/decoder.hpp"
#include "feed/encode.hpp"
#include "feed/message.hpp"

namespace {
std::atomic<std::size_t> largest_request{0};
std::atomic<std::size_t> live_bytes{
    0};  // what operator new handed out and delete has not taken back
}  // namespace

// Every form of new and delete is replaced, so that nothing allocated by one
// allocator (the sanitizer's own forms, say) is freed by another.
namespace {
void* counted_new(std::size_t size) noexcept {
  std::size_t seen = largest_request.load();
  while (size > seen && !largest_request.compare_exchange_weak(seen, size)) {
  }
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p != nullptr) live_bytes += malloc_usable_size(p);
  return p;
}
void counted_delete(void* p) noexcept {
  if (p != nullptr) live_bytes -= malloc_usable_size(p);
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = counted_new(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_new(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_new(size); }
void operator delete(void* p) noexcept { counted_delete(p); }
void operator delete[](void* p) noexcept { counted_delete(p); }
void operator delete(void* p, std::size_t) noexcept { counted_delete(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_delete(p); }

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

// A decoder that has read a snapshot of several MB keeps none of what it grew once the
// message is gone, and still reads the next ones.
TEST(DecodeMemory, ADecoderGivesBackWhatALargeTextGrew) {
  Snapshot snapshot;
  for (int i = 0; i < 40'000; ++i) {
    SymbolRow row;
    row.sym = "S" + std::to_string(i);
    row.name = "A company with a long enough name to take room " + std::to_string(i);
    row.last = 12.5;
    snapshot.symbols.push_back(std::move(row));
  }
  const std::string text = encode_ws_message(snapshot);
  ASSERT_GT(text.size(), FeedDecoder::kKeptReaderBytes);
  const std::string update = encode_ws_message(Update{{snapshot.symbols.front()}});
  snapshot = {};

  FeedDecoder decoder;
  const std::size_t before = live_bytes.load();
  {
    const DecodeResult large = decoder.decode(text);
    ASSERT_TRUE(std::holds_alternative<WsMessage>(large));
  }
  EXPECT_LT(live_bytes.load() - before, std::size_t{1} << 20U);
  const DecodeResult small = decoder.decode(update);
  ASSERT_TRUE(std::holds_alternative<WsMessage>(small));
  EXPECT_EQ(std::get<Update>(std::get<WsMessage>(small)).symbols.size(), 1U);
}

}  // namespace
}  // namespace tapewatch
