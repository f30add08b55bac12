// Cost of recomputing a view, as every frame does, on a realistic map.
// Prints the time of get_rows for "1:Volume" at 10,000 symbols as a fraction of
// the 100 ms frame period, and view_rows (positions only) against get_rows (the
// tests' whole rows read back, as a caller that keeps them would).
#include <cstdio>

#include "harness/market.hpp"
#include "state/app.hpp"
#include "state/views.hpp"
#include "support/table_rows.hpp"

int main() {
  using tapewatch::bench::median_seconds;
  const tapewatch::App app = tapewatch::bench::realistic_app(10'000);
  std::size_t sink = 0;
  const double copies = median_seconds([&] { sink += tapewatch::test::get_rows(app).size(); }, 41);
  const double handles = median_seconds([&] { sink += tapewatch::view_rows(app).size(); }, 41);
  std::printf("get_rows_10k_fraction_of_period: %.4f\n", copies / 0.100);
  std::printf("view_rows_vs_get_rows_10k: %.3f\n", handles / copies);
  return sink == 0 ? 1 : 0;
}
