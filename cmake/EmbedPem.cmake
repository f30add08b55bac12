# Turns a PEM bundle into a C++ source defining built_in_roots_pem(), so that the
# program carries its trusted roots and never reads a certificate file.
# Usage: cmake -DINPUT=bundle.pem -DOUTPUT=roots.cpp -P EmbedPem.cmake
file(READ "${INPUT}" pem)
string(FIND "${pem}" "-----BEGIN CERTIFICATE-----" first)
if(first EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds no PEM certificate")
endif()
string(FIND "${pem}" ")PEM\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw-string delimiter )PEM\"")
endif()
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.
#include \"transport/trusted_roots.hpp\"

namespace tapewatch {

std::string_view built_in_roots_pem() {
  static constexpr char kPem[] = R\"PEM(${pem})PEM\";
  return {kPem, sizeof kPem - 1};
}

}  // namespace tapewatch
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
