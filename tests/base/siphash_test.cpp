#include "trellis/base/siphash.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace trellis {
namespace {

std::uint64_t load_le64(const std::array<std::uint8_t, 16>& bytes, int offset) {
  std::uint64_t word = 0;
  for (int i = 0; i < 8; ++i) word |= std::uint64_t{bytes[offset + i]} << (8 * i);
  return word;
}

// From the SipHash reference's vectors.h (vectors_sip128): SipHash-2-4-128 with
// the key 00 01 .. 0f over the messages 00 01 .. (length - 1). The lengths
// cover an empty message, a partial word, exact words and a partial last word
// after full ones.
struct ReferenceVector {
  int length;
  std::array<std::uint8_t, 16> output;
};

constexpr ReferenceVector kReferenceVectors[] = {
    {0, {0xa3, 0x81, 0x7f, 0x04, 0xba, 0x25, 0xa8, 0xe6, 0x6d, 0xf6, 0x72, 0x14, 0xc7, 0x55, 0x02, 0x93}},
    {1, {0xda, 0x87, 0xc1, 0xd8, 0x6b, 0x99, 0xaf, 0x44, 0x34, 0x76, 0x59, 0x11, 0x9b, 0x22, 0xfc, 0x45}},
    {7, {0xa1, 0xf1, 0xeb, 0xbe, 0xd8, 0xdb, 0xc1, 0x53, 0xc0, 0xb8, 0x4a, 0xa6, 0x1f, 0xf0, 0x82, 0x39}},
    {8, {0x3b, 0x62, 0xa9, 0xba, 0x62, 0x58, 0xf5, 0x61, 0x0f, 0x83, 0xe2, 0x64, 0xf3, 0x14, 0x97, 0xb4}},
    {9, {0x26, 0x44, 0x99, 0x06, 0x0a, 0xd9, 0xba, 0xab, 0xc4, 0x7f, 0x8b, 0x02, 0xbb, 0x6d, 0x71, 0xed}},
    {15, {0x54, 0x93, 0xe9, 0x99, 0x33, 0xb0, 0xa8, 0x11, 0x7e, 0x08, 0xec, 0x0f, 0x97, 0xcf, 0xc3, 0xd9}},
    {16, {0x6e, 0xe2, 0xa4, 0xca, 0x67, 0xb0, 0x54, 0xbb, 0xfd, 0x33, 0x15, 0xbf, 0x85, 0x23, 0x05, 0x77}},
    {17, {0x47, 0x3d, 0x06, 0xe8, 0x73, 0x8d, 0xb8, 0x98, 0x54, 0xc0, 0x66, 0xc4, 0x7a, 0xe4, 0x77, 0x40}},
    {63, {0x51, 0x50, 0xd1, 0x77, 0x2f, 0x50, 0x83, 0x4a, 0x50, 0x3e, 0x06, 0x9a, 0x97, 0x3f, 0xbd, 0x7c}},
};

TEST(SipHash128, MatchesReferenceVectorsWithTwoFourRounds) {
  std::array<std::uint8_t, 16> key{};
  std::array<std::uint8_t, 64> message{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i);
  const std::uint64_t k0 = load_le64(key, 0);
  const std::uint64_t k1 = load_le64(key, 8);

  for (const ReferenceVector& v : kReferenceVectors) {
    const SipHash128 actual = siphash_128<2, 4>(k0, k1, std::span(message.data(), v.length));
    EXPECT_EQ(actual.h1, load_le64(v.output, 0)) << "message length " << v.length;
    EXPECT_EQ(actual.h2, load_le64(v.output, 8)) << "message length " << v.length;
  }
}

// There are no reference vectors for SipHash-1-3-128. This checks it against a
// perfect-hash table that another SipHash-1-3-128 implementation laid out:
// with k0 = 0, k1 = 0xb33780d1db3dcb27 and 7 displacement pairs over 31
// entries, "/favicon.ico" selects pair 6 and lands on index 23, and
// "/manifest.json" selects pair 3 and lands on index 20.
TEST(SipHash128, OneThreeRoundsPlaceKnownKeysOfAnOutsideTable) {
  constexpr std::uint64_t kHashKey = 0xb33780d1db3dcb27ULL;
  constexpr std::uint32_t kPairs[7][2] = {{0, 23}, {5, 0}, {14, 23}, {10, 10}, {20, 28}, {6, 22}, {1, 0}};
  struct Placement {
    std::string_view key;
    std::uint32_t pair;
    std::uint32_t index;
  };
  for (const Placement& p : {Placement{"/favicon.ico", 6, 23}, Placement{"/manifest.json", 3, 20}}) {
    const SipHash128 h = siphash_1_3_128(0, kHashKey, p.key);
    const auto g = static_cast<std::uint32_t>(h.h1 >> 32);
    const auto f1 = static_cast<std::uint32_t>(h.h1);
    const auto f2 = static_cast<std::uint32_t>(h.h2);
    ASSERT_EQ(g % 7, p.pair) << p.key;
    const std::uint32_t index = (kPairs[p.pair][1] + f1 * kPairs[p.pair][0] + f2) % 31;
    EXPECT_EQ(index, p.index) << p.key;
  }
}

}  // namespace
}  // namespace trellis
