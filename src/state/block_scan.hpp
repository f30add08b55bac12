#pragma once

#include <cstddef>

namespace tapewatch {

// Calls `visit(i)` for the positions from `first` to `end` that `may_pass(i)`
// lets through, and for some it does not, in rising order: where few rows matter
// (a row better than the worst of a full top list), a walk tests eight at a time
// without branches, which the compiler turns into vector compares, and visits
// single rows only in a block where one may pass. `visit` makes the full test;
// `may_pass` must be true wherever it would succeed, and may read state that
// `visit` changes.
template <typename MayPass, typename Visit>
void scan_in_blocks(std::size_t first, std::size_t end, MayPass&& may_pass, Visit&& visit) {
  constexpr std::size_t kBlock = 8;
  std::size_t i = first;
  for (; i + kBlock <= end; i += kBlock) {
    bool any = false;
    for (std::size_t j = i; j < i + kBlock; ++j) any |= may_pass(j);
    if (!any) continue;
    for (std::size_t j = i; j < i + kBlock; ++j) visit(j);
  }
  for (; i < end; ++i) visit(i);
}

}  // namespace tapewatch
