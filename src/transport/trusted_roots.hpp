#pragma once

#include <string_view>

namespace tapewatch {

// The PEM bundle of trusted root certificates compiled into the program. The
// system's certificate store is never consulted.
std::string_view built_in_roots_pem();

}  // namespace tapewatch
