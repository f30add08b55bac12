/*
 * Computes SipHash with a 128-bit key and hashes symbols with the 1-3 form under a random key.
 * Input is absorbed in eight-byte words, then a closing word with the leftover bytes and the
 * length, and the final rounds mix the state. Symbol hashes hold only within one process, so they
 * must not be saved or compared between runs.
 */
#include "state/symbol_hash.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <random>

namespace tapewatch {

namespace {

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13) ^ v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16) ^ v2;
    v0 += v3;
    v3 = std::rotl(v3, 21) ^ v0;
    v2 += v1;
    v1 = std::rotl(v1, 17) ^ v2;
    v2 = std::rotl(v2, 32);
  }
  // The word enters v3 before the rounds and v0 after them; both steps are part of the algorithm.
  template <int Rounds>
  void absorb(std::uint64_t word) {
    v3 ^= word;
    for (int i = 0; i < Rounds; ++i) round();
    v0 ^= word;
  }
};

// Little-endian load of up to eight bytes.
std::uint64_t load(const char* bytes, std::size_t count) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // Shifting byte by byte gives the same word on any machine: bytes 01 02 become 0x0201. The
    // cast prevents sign extension.
    word |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  }
  return word;
}

std::array<std::uint64_t, 2> process_key() {
  std::random_device device;
  std::array<std::uint64_t, 2> key{};
  // The device yields 32 bits a call, so each half of the key takes two.
  for (std::uint64_t& half : key) half = (std::uint64_t{device()} << 32) | device();
  return key;
}

template <int CompressionRounds, int FinalRounds>
std::uint64_t siphash(std::string_view bytes, std::uint64_t key0, std::uint64_t key1) {
  SipState s{key0 ^ 0x736f6d6570736575ULL, key1 ^ 0x646f72616e646f6dULL,
             key0 ^ 0x6c7967656e657261ULL, key1 ^ 0x7465646279746573ULL};
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t at = 0; at < whole; at += 8) {
    s.absorb<CompressionRounds>(load(bytes.data() + at, 8));
  }
  // At most seven bytes are left over, so the top byte is free for the length modulo 256. For 11
  // bytes, `whole` is 8 and this word holds three bytes and the number 11. It is absorbed even
  // when nothing is left over.
  s.absorb<CompressionRounds>((std::uint64_t{bytes.size()} << 56) |
                              load(bytes.data() + whole, bytes.size() - whole));
  s.v2 ^= 0xff;
  for (int i = 0; i < FinalRounds; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace

std::uint64_t siphash13(std::string_view bytes, std::uint64_t key0, std::uint64_t key1) {
  return siphash<1, 3>(bytes, key0, key1);
}

std::uint64_t siphash24(std::string_view bytes, std::uint64_t key0, std::uint64_t key1) {
  return siphash<2, 4>(bytes, key0, key1);
}

std::uint64_t symbol_hash(std::string_view sym) {
  // Initialized once, even when threads race to the first call. A changing key would make existing
  // index slots unfindable.
  static const std::array<std::uint64_t, 2> key = process_key();
  return siphash13(sym, key[0], key[1]);
}

}  // namespace tapewatch
