#pragma once

#include "state/app.hpp"
#include "support/rows.hpp"

namespace tapewatch::test {

// A small market whose every frame is fixed: distinct sort keys, one unpriced row,
// values that exercise the number rules (ties, negative zero, cuts).
inline App scanner_app() {
  App app{50};
  auto add = [&app](SymbolRow r) { app.symbols.insert_or_assign(std::move(r)); };

  SymbolRow qrst = row("QRST");
  qrst.last = 250.0, qrst.chg = -0.04, qrst.vol = 25'000'000, qrst.rvol = 3.24, qrst.gap = 0.04;
  qrst.hod = 251.0, qrst.dvol = 6.25e9, qrst.sector = "Technology", qrst.vpm = 64'000;
  add(qrst);

  SymbolRow abcd = row("ABCD");
  abcd.last = 12.34, abcd.chg = 5.6, abcd.vol = 1'234'567, abcd.hod = 12.5;
  abcd.dvol = 15'234'567.8, abcd.sector = "Technology", abcd.vpm = 3'200;
  add(abcd);

  SymbolRow wxyz = row("WXYZ");
  wxyz.last = 0.5, wxyz.chg = -3.25, wxyz.vol = 999'999, wxyz.rvol = 1.99, wxyz.gap = -7.0;
  wxyz.hod = 0.55, wxyz.hodc = 12, wxyz.dvol = 2'684'000, wxyz.sector = "Energy", wxyz.vpm = 999;
  add(wxyz);

  SymbolRow mnop = row("MNOP");
  mnop.last = 45.0, mnop.chg = 0.0, mnop.vol = 1'500, mnop.rvol = 2.0, mnop.gap = 5.0;
  mnop.hod = 46.0, mnop.hodc = 9, mnop.dvol = 950'000, mnop.sector = "Communication Services";
  mnop.vpm = 12;
  add(mnop);

  SymbolRow longsym = row("ABCDEFGH");
  longsym.last = 3.0, longsym.vol = 500, longsym.hod = 3.1, longsym.dvol = 1'500;
  add(longsym);

  // Unpriced: counted as up, grouped by sector and listed as a high, never a leader.
  SymbolRow unpriced = row("ZERO");
  unpriced.last = 0.0, unpriced.chg = 2.0, unpriced.vol = 10, unpriced.hodc = 1;
  unpriced.dvol = 5e9, unpriced.sector = "Energy";
  add(unpriced);

  app.ah_rows = {AhRow{"NITE", std::nullopt, 7.5, 6.0, 25.0, 120'000, 900'000.0},
                 AhRow{"ZILCH", std::string("Zilch Corp"), 0.0, 1.0, -100.0, 0, 0.0}};
  return app;
}

}  // namespace tapewatch::test
