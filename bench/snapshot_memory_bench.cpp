// Resident memory of a fresh client after a 25 MB snapshot and then 1,000
// ordinary one-row updates, over the snapshot's bytes: what the state costs
// plus whatever the large message left behind (the decoder's reader, its
// buffers). The state alone is about 0.5 of the bytes that carried it.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "feed/decoder.hpp"
#include "feed/encode.hpp"
#include "harness/market.hpp"
#include "harness/resident.hpp"
#include "state/app.hpp"
#include "state/apply.hpp"

using tapewatch::bench::resident_bytes;

int main() {
  constexpr std::size_t kSnapshotBytes = 25'000'000;
  constexpr std::size_t kSymbols = kSnapshotBytes / 215;  // realistic rows: ~215 bytes of JSON
  constexpr int kUpdates = 1'000;
  std::string snapshot;
  std::vector<std::string> updates;
  {
    std::vector<tapewatch::SymbolRow> rows = tapewatch::bench::realistic_rows(kSymbols);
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

  if (app->app.symbols.size() != kSymbols) {
    std::fprintf(stderr, "snapshot memory bench: the snapshot did not apply\n");
    return 1;
  }
  std::printf("rss_after_25mb_snapshot_vs_state: %.3f\n",
              static_cast<double>(after - before) / static_cast<double>(snapshot.size()));
  return 0;
}
