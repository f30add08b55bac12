#pragma once

#include <string>

namespace tapewatch {

// Why a QUIC attempt ended. The feed task discards it; tests read it.
struct QuicFailure {
  std::string text;
  bool operator==(const QuicFailure&) const = default;
};

}  // namespace tapewatch
