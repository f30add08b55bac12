#pragma once

#include <cstdint>
#include <string_view>

namespace tapewatch {

// SipHash-1-3 of a symbol under a key drawn once per process, so that the server
// cannot choose symbols that all land in one slot of the index: without the key,
// nobody can tell which symbols collide.
std::uint64_t symbol_hash(std::string_view sym);

// SipHash under a given key: 1-3 is what the index uses; 2-4, the reference
// form, shares its code and has published test vectors.
std::uint64_t siphash13(std::string_view bytes, std::uint64_t key0, std::uint64_t key1);
std::uint64_t siphash24(std::string_view bytes, std::uint64_t key0, std::uint64_t key1);

}  // namespace tapewatch
