#include "trellis/assets/perfect_hash_table.h"

#include "trellis/base/siphash.h"

namespace trellis::assets {

PerfectHashWords perfect_hash_words(std::uint64_t hash_key, std::string_view key) {
  // The key's bytes and nothing else: no length prefix, no terminator.
  const SipHash128 h = siphash_1_3_128(0, hash_key, key);
  return {static_cast<std::uint32_t>(h.h1 >> 32), static_cast<std::uint32_t>(h.h1),
          static_cast<std::uint32_t>(h.h2)};
}

std::size_t displaced_index(DisplacementPair pair, const PerfectHashWords& words, std::size_t entry_count) {
  // Unsigned 32-bit arithmetic wraps, which is the "mod 2^32" of the rule.
  const std::uint32_t displaced = pair.d2 + words.f1 * pair.d1 + words.f2;
  return displaced % entry_count;
}

std::size_t perfect_hash_index(std::uint64_t hash_key, std::span<const DisplacementPair> displacements,
                               std::size_t entry_count, std::string_view key) {
  // An empty table (the page table has no pairs) misses without hashing.
  if (displacements.empty() || entry_count == 0) return entry_count;
  const PerfectHashWords words = perfect_hash_words(hash_key, key);
  return displaced_index(displacements[words.g % displacements.size()], words, entry_count);
}

}  // namespace trellis::assets
