// The resident peak of decoding one 64 MiB snapshot in a fresh process, over
// the text's bytes: the reader's buffers plus the decoded rows, which the
// message holds at the end. The text itself is resident before and not counted.
#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "feed/decoder.hpp"
#include "feed/encode.hpp"
#include "harness/market.hpp"
#include "harness/resident.hpp"

namespace {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
std::size_t status_bytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

// Sets the resident peak back to the resident size now.
bool reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return static_cast<bool>(clear.flush());
}

}  // namespace

int main() {
  constexpr std::size_t kLimit = std::size_t{64} << 20U;  // the largest message taken
  std::string text;
  {
    // Realistic rows are about 305 bytes of JSON each; stop short of the limit.
    std::vector<tapewatch::SymbolRow> rows = tapewatch::bench::realistic_rows(kLimit / 320);
    text = tapewatch::encode_ws_message(tapewatch::Snapshot{std::move(rows)});
  }
  if (text.size() > kLimit || text.size() < kLimit / 2) {
    std::fprintf(stderr, "decode memory bench: the text is %zu bytes\n", text.size());
    return 1;
  }
  tapewatch::FeedDecoder decoder;
  malloc_trim(0);
  const std::size_t before = tapewatch::bench::resident_bytes();
  if (!reset_peak()) {
    std::fprintf(stderr, "decode memory bench: cannot reset the resident peak\n");
    return 1;
  }
  const tapewatch::DecodeResult result = decoder.decode(text);
  const std::size_t peak = status_bytes("VmHWM");
  if (!std::holds_alternative<tapewatch::WsMessage>(result)) {
    std::fprintf(stderr, "decode memory bench: the snapshot did not decode\n");
    return 1;
  }
  std::printf("peak_rss_64mib_message_vs_text: %.3f\n",
              static_cast<double>(peak - before) / static_cast<double>(text.size()));
  return 0;
}
