#pragma once
// SipHash, the keyed pseudo-random function of Aumasson and Bernstein, in its
// 128-bit-output form. The embedded asset store's perfect-hash lookup uses
// SipHash-1-3-128; the round counts are parameters so that the same code can
// be checked against the reference vectors, which are for SipHash-2-4-128.
//
//   SipHash128 h = siphash_1_3_128(0, hash_key, "/favicon.ico");
//   std::uint32_t g = static_cast<std::uint32_t>(h.h1 >> 32);

#include <cstdint>
#include <span>
#include <string_view>

namespace trellis {

// The two 64-bit output words, in the order SipHash produces them. The
// reference writes them little-endian, h1 first, as the 16 output bytes.
struct SipHash128 {
  std::uint64_t h1 = 0;
  std::uint64_t h2 = 0;
  friend bool operator==(const SipHash128&, const SipHash128&) = default;
};

// SipHash-c-d with 128-bit output over `message`, keyed with the key words
// k0 and k1 (the 16 key bytes read as two little-endian words). Instantiated
// for (1, 3) and (2, 4).
template <int kCompressionRounds, int kFinalizationRounds>
SipHash128 siphash_128(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> message);

inline SipHash128 siphash_1_3_128(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> message) {
  return siphash_128<1, 3>(k0, k1, message);
}

inline SipHash128 siphash_1_3_128(std::uint64_t k0, std::uint64_t k1, std::string_view message) {
  return siphash_128<1, 3>(
      k0, k1, std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
}

extern template SipHash128 siphash_128<1, 3>(std::uint64_t, std::uint64_t, std::span<const std::uint8_t>);
extern template SipHash128 siphash_128<2, 4>(std::uint64_t, std::uint64_t, std::span<const std::uint8_t>);

}  // namespace trellis
