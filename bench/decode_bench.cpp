// Decoding a realistic 10,000-row snapshot, against simdjson's DOM parse alone of
// the same text in the same run (the floor any tree-based decoder stands on).
#include <simdjson.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "feed/encode.hpp"
#include "feed/message.hpp"
#include "harness/market.hpp"
#include "state/app.hpp"
#include "state/apply.hpp"

int main() {
  using tapewatch::bench::thread_cpu_seconds;
  constexpr std::size_t kRows = 10'000;
  constexpr int kRuns = 31;
  const std::string text =
      tapewatch::encode_ws_message(tapewatch::Snapshot{tapewatch::bench::realistic_rows(kRows)});
  const double megabytes = static_cast<double>(text.size()) / 1e6;

  simdjson::dom::parser parser;
  const simdjson::padded_string padded(text);
  std::size_t sink = 0;
  // Turn about, so that both medians see the same moments of a shared machine,
  // each timed by its thread's CPU time.
  std::vector<double> parse_times;
  std::vector<double> decode_times;
  for (int i = 0; i < kRuns; ++i) {
    parse_times.push_back(
        thread_cpu_seconds([&] { sink += parser.parse(padded).is_object() ? 1 : 0; }));
    tapewatch::DecodeResult decoded;
    decode_times.push_back(
        thread_cpu_seconds([&] { decoded = tapewatch::decode_ws_message(text); }));
    sink += decoded.index();
  }
  const double parse_only = tapewatch::bench::median(parse_times);
  const double decode = tapewatch::bench::median(decode_times);

  // The part that holds the lock: moving the decoded rows into the map. The
  // first round sizes the map's buckets, as the first snapshot of a run does.
  tapewatch::App app{50};
  std::vector<double> applies;
  for (int i = 0; i <= kRuns; ++i) {
    auto decoded = tapewatch::decode_ws_message(text);
    auto& message = std::get<tapewatch::WsMessage>(decoded);
    const auto start = std::chrono::steady_clock::now();
    tapewatch::apply_message(app, std::move(message));
    if (i > 0) {
      applies.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
  std::nth_element(applies.begin(), applies.begin() + kRuns / 2, applies.end());

  std::printf("decode_vs_simdjson_parse: %.3f\n", parse_only / decode);
  std::printf("decode_mb_per_s: %.0f\n", megabytes / decode);
  std::printf("apply_snapshot_10k_us_per_row: %.3f\n",
              applies[kRuns / 2] * 1e6 / static_cast<double>(kRows));
  return sink == 0 ? 1 : 0;
}
