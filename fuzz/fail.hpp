#pragma once

// A broken property: the message, then an abort that libFuzzer records as a finding.
#include <cstdio>
#include <cstdlib>

namespace tapewatch::fuzz {

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

inline void check(bool holds, const char* what) {
  if (!holds) fail(what);
}

}  // namespace tapewatch::fuzz
