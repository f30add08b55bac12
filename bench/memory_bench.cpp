// Resident memory of an App holding 100,000 realistic symbols, against the length
// of the JSON snapshot that carried them: how much the state costs beyond the bytes
// the service sent. The App is built the way the feed builds it, by applying the
// snapshot text, in this fresh process, so the figure is the growth of the
// resident set across that step once the decoder's temporaries are given back.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "feed/encode.hpp"
#include "harness/market.hpp"
#include "harness/resident.hpp"
#include "state/app.hpp"
#include "state/apply.hpp"

using tapewatch::bench::resident_bytes;

int main() {
  constexpr std::size_t kSymbols = 100'000;
  std::string text;
  {
    std::vector<tapewatch::SymbolRow> rows = tapewatch::bench::realistic_rows(kSymbols);
    text = tapewatch::encode_ws_message(tapewatch::Snapshot{std::move(rows)});
  }
  // A first decode of the same text outside the measurement, so that whatever the
  // decoder's libraries keep for later calls is not counted as the App's.
  (void)tapewatch::decode_ws_message(text);

  const std::size_t before = resident_bytes();
  const tapewatch::AppHandle app = tapewatch::make_shared_app(50);
  tapewatch::apply_ws_message(*app, text);
  const std::size_t after = resident_bytes();

  if (app->app.symbols.size() != kSymbols) {
    std::fprintf(stderr, "memory bench: the snapshot did not apply\n");
    return 1;
  }
  std::printf("rss_100k_vs_snapshot_bytes: %.3f\n",
              static_cast<double>(after - before) / static_cast<double>(text.size()));
  return 0;
}
