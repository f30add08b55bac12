#include "state/tabs.hpp"

#include <cmath>

namespace tapewatch {

namespace {

// An absent percentage sorts as 0. Reals from the feed are always finite (JSON has
// no NaN), so this is a strict weak ordering for every row the views can meet.
double percent_key(const std::optional<double>& value, bool by_magnitude) {
  const double v = value.value_or(0.0);
  return by_magnitude ? std::fabs(v) : v;
}

template <typename T>
bool ordered_before(const T& a, const T& b, bool ascending) {
  return ascending ? a < b : b < a;
}

}  // namespace

bool comes_before(const SymbolRow& a, const SymbolRow& b, SortSpec spec) {
  switch (spec.key) {
    case SortKey::Volume:
      return ordered_before(a.vol, b.vol, spec.ascending);
    case SortKey::Change:
      return ordered_before(percent_key(a.chg, spec.by_magnitude),
                            percent_key(b.chg, spec.by_magnitude), spec.ascending);
    case SortKey::Gap:
      return ordered_before(percent_key(a.gap, spec.by_magnitude),
                            percent_key(b.gap, spec.by_magnitude), spec.ascending);
    case SortKey::Trades:
      return ordered_before(a.tc, b.tc, spec.ascending);
    case SortKey::HodCount:
      return ordered_before(a.hodc, b.hodc, spec.ascending);
    case SortKey::VolPerMin:
      return ordered_before(a.vpm, b.vpm, spec.ascending);
    case SortKey::Symbol:
      // std::string compares bytes as unsigned char, and a prefix sorts first.
      return ordered_before(a.sym, b.sym, spec.ascending);
  }
  return false;
}

}  // namespace tapewatch
