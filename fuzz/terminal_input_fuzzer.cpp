// Terminal bytes, cut into reads where the fuzzer says, through the input decoder.
// Beyond not crashing: where the reads are cut never changes the events; every
// key decoded re-encodes to bytes that decode to that very key; the decoder never
// holds back more than its bound; and a silent wait long enough for a paste
// always leaves it empty, so the next key is a key.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fail.hpp"
#include "support/key_encoding.hpp"
#include "term/input.hpp"

namespace {

using tapewatch::fuzz::check;
using namespace tapewatch::term;

std::vector<Event> decode_alone(const std::string& bytes) {
  InputDecoder decoder;
  std::vector<Event> out;
  decoder.feed(bytes, out);
  decoder.flush(out);
  return out;
}

void check_keys_round_trip(const std::vector<Event>& events) {
  for (const Event& e : events) {
    const auto* key = std::get_if<KeyEvent>(&e);
    if (key == nullptr) continue;
    const std::optional<std::string> bytes = tapewatch::test::encode_key(*key);
    check(bytes.has_value(), "decoded a key that no terminal sends");
    check(decode_alone(*bytes) == std::vector<Event>{e}, "a key's own bytes decode to another key");
  }
}

void check_bounded(const InputDecoder& decoder) {
  check(decoder.held_bytes() <= InputDecoder::kMaxHeldBytes,
        "the decoder holds back too many bytes");
}

// After a silent wait nothing is pending, and a key that follows is just that key.
// A paste waits longer than other sequences: a wait of one frame keeps it, and
// gives no key out of it.
void check_drains(InputDecoder& decoder, std::vector<Event>& out) {
  const InputDecoder::Clock::time_point now = InputDecoder::Clock::now();
  const std::size_t before_wait = out.size();
  decoder.expire(out, now);
  if (decoder.has_pending()) {
    check(out.size() == before_wait, "a paste that still waits gave events");
  }
  decoder.expire(out, now + InputDecoder::kPasteWait);
  check(!decoder.has_pending(), "bytes still pending after a silent wait");
  const std::size_t before = out.size();
  decoder.feed("q", out);
  check(out.size() == before + 1 && out.back() == Event{KeyEvent::character(U'q')},
        "a key after a silent wait did not come out as itself");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input's front is the terminal's bytes; its tail, read backwards, says
  // how long each read is and whether the reader found nothing more waiting.
  FuzzedDataProvider provider(data, size);
  std::vector<std::string> reads;
  std::vector<bool> silent_after;
  while (provider.remaining_bytes() > 0) {
    const auto length = provider.ConsumeIntegralInRange<std::size_t>(1, 128);
    silent_after.push_back(provider.ConsumeBool());
    reads.push_back(provider.ConsumeBytesAsString(length));
  }
  std::string whole;
  for (const std::string& r : reads) whole += r;

  // Cut anywhere, with no pause between the reads: the same events as in one read.
  InputDecoder cut;
  std::vector<Event> cut_events;
  for (const std::string& r : reads) {
    cut.feed(r, cut_events);
    check_bounded(cut);
  }
  cut.flush(cut_events);
  check(cut_events == decode_alone(whole), "where the reads were cut changed the events");
  check_keys_round_trip(cut_events);
  check_drains(cut, cut_events);

  // As the event reader does it: a flush whenever nothing more was waiting.
  InputDecoder paused;
  std::vector<Event> paused_events;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    paused.feed(reads[i], paused_events);
    if (silent_after[i]) paused.flush(paused_events);
    check_bounded(paused);
  }
  check_keys_round_trip(paused_events);
  check_drains(paused, paused_events);
  return 0;
}
