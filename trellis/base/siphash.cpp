#include "trellis/base/siphash.h"

#include <bit>
#include <cstddef>

namespace trellis {
namespace {

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  // SipRound, as the paper defines it.
  void sip_round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  template <int kRounds>
  void rounds() {
    for (int i = 0; i < kRounds; ++i) sip_round();
  }

  template <int kRounds>
  void compress(std::uint64_t m) {
    v3 ^= m;
    rounds<kRounds>();
    v0 ^= m;
  }
};

std::uint64_t load_le64(const std::uint8_t* bytes) {
  std::uint64_t word = 0;
  for (int i = 0; i < 8; ++i) word |= std::uint64_t{bytes[i]} << (8 * i);
  return word;
}

}  // namespace

// SipHash: a fast short-input PRF (Aumasson, Bernstein), section 2, with the
// 128-bit output of the reference implementation.
template <int kCompressionRounds, int kFinalizationRounds>
SipHash128 siphash_128(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> message) {
  // "Initialization: Four 64-bit words of internal state v0, v1, v2, v3 are
  //  initialized as
  //    v0 = k0 xor 736f6d6570736575,  v1 = k1 xor 646f72616e646f6d,
  //    v2 = k0 xor 6c7967656e657261,  v3 = k1 xor 7465646279746573."
  // For 128-bit output the reference then xors 0xee into v1.
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  s.v1 ^= 0xee;

  // "Compression: SipHash-c-d processes the b-byte string m by parsing it as
  //  w = ceil((b + 1) / 8) > 0 64-bit little-endian words m0, ..., m(w-1)
  //  where m(w-1) includes the last 0 through 7 bytes of m followed by null
  //  bytes and ending with a byte encoding the positive integer b mod 256.
  //  The mi's are iteratively processed by doing v3 xor= mi, then c
  //  iterations of SipRound, and finally v0 xor= mi."
  const std::size_t full_words = message.size() / 8;
  const std::uint8_t* bytes = message.data();
  for (std::size_t i = 0; i < full_words; ++i) s.compress<kCompressionRounds>(load_le64(bytes + 8 * i));
  std::uint64_t last = std::uint64_t{static_cast<std::uint8_t>(message.size())} << 56;
  const std::size_t tail = message.size() % 8;
  for (std::size_t i = 0; i < tail; ++i) last |= std::uint64_t{bytes[8 * full_words + i]} << (8 * i);
  s.compress<kCompressionRounds>(last);

  // "Finalization: After all the message words have been processed, SipHash-
  //  c-d xors the constant ff to the state: v2 xor= ff, then does d
  //  iterations of SipRound, and returns the 64-bit value v0 xor v1 xor v2 xor v3."
  // The 128-bit form xors 0xee instead, and derives the second word by xoring
  // 0xdd into v1 and running d more rounds.
  s.v2 ^= 0xee;
  s.rounds<kFinalizationRounds>();
  SipHash128 out;
  out.h1 = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  s.v1 ^= 0xdd;
  s.rounds<kFinalizationRounds>();
  out.h2 = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  return out;
}

template SipHash128 siphash_128<1, 3>(std::uint64_t, std::uint64_t, std::span<const std::uint8_t>);
template SipHash128 siphash_128<2, 4>(std::uint64_t, std::uint64_t, std::span<const std::uint8_t>);

}  // namespace trellis
