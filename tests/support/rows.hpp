#pragma once

#include <string>

#include "feed/rows.hpp"

namespace tapewatch::test {

// A row every regular view can show (positive price); tests set what they look at.
inline SymbolRow row(std::string sym) {
  SymbolRow r;
  r.sym = std::move(sym);
  r.last = 10.0;
  return r;
}

}  // namespace tapewatch::test
