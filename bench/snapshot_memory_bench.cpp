// Resident memory of a fresh client after a 25 MB snapshot and then 1,000
// ordinary one-row updates, over the snapshot's bytes: what the state costs
// plus whatever the large message left behind (the decoder's reader, its
// buffers). The state alone is about 1.03 of the bytes that carried it.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "feed/decoder.hpp"
#include "feed/encode.hpp"
#include "state/app.hpp"
#include "state/apply.hpp"
#include "support/market.hpp"

namespace {

std::size_t resident_bytes() {
  malloc_trim(0);  // count what is held, not what free() kept back
  std::ifstream statm("/proc/self/statm");
  std::size_t size_pages = 0;
  std::size_t resident_pages = 0;
  statm >> size_pages >> resident_pages;
  return resident_pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

int main() {
  constexpr std::size_t kSnapshotBytes = 25'000'000;
  constexpr int kUpdates = 1'000;
  std::string snapshot;
  std::vector<std::string> updates;
  {
    // Realistic rows are about 215 bytes of JSON each.
    std::vector<tapewatch::SymbolRow> rows = tapewatch::bench::realistic_rows(kSnapshotBytes / 215);
    for (int i = 0; i < kUpdates; ++i) {
      tapewatch::SymbolRow row = rows[static_cast<std::size_t>(i) * 97 % rows.size()];
      row.vol += i;
      updates.push_back(tapewatch::encode_ws_message(tapewatch::Update{{std::move(row)}}));
    }
    snapshot = tapewatch::encode_ws_message(tapewatch::Snapshot{std::move(rows)});
  }

  const std::size_t before = resident_bytes();
  const tapewatch::AppHandle app = tapewatch::make_shared_app(50);
  tapewatch::FeedDecoder decoder;  // as one feed connection holds it
  tapewatch::apply_ws_message(*app, decoder, snapshot);
  for (const std::string& update : updates) tapewatch::apply_ws_message(*app, decoder, update);
  const std::size_t after = resident_bytes();

  if (app->app.symbols.size() != kSnapshotBytes / 215) {
    std::fprintf(stderr, "snapshot memory bench: the snapshot did not apply\n");
    return 1;
  }
  std::printf("rss_after_25mb_snapshot_vs_state: %.3f\n",
              static_cast<double>(after - before) / static_cast<double>(snapshot.size()));
  return 0;
}
