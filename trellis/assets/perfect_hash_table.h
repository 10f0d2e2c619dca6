#pragma once
// A static hash-and-displace table generated at build time: every stored key
// lands on its own index, so a lookup is one keyed hash, one pair read and one
// key comparison, and allocates nothing.
//
//   const AssetEntry* entry = find_entry(file_table, "/favicon.ico");
//
// The keyed hash is SipHash-1-3-128 with k0 = 0 and k1 = hash_key. Its first
// output word's high half picks the displacement pair; the low halves of both
// words are displaced by the pair to give the index.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace trellis::assets {

struct DisplacementPair {
  std::uint32_t d1 = 0;
  std::uint32_t d2 = 0;
};

// `Entry` is any record with a `path` text: the key it is stored under.
template <class Entry>
struct PerfectHashTable {
  std::uint64_t hash_key = 0;
  std::span<const DisplacementPair> displacements;  // one pair per bucket of keys
  std::span<const Entry> entries;                   // each at the index its key computes
};

// The three 32-bit words of a key's hash that the placement uses.
struct PerfectHashWords {
  std::uint32_t g = 0;   // high half of h1: chooses the bucket, hence the pair
  std::uint32_t f1 = 0;  // low half of h1
  std::uint32_t f2 = 0;  // low half of h2
};

PerfectHashWords perfect_hash_words(std::uint64_t hash_key, std::string_view key);

// ((d2 + f1 * d1 + f2) mod 2^32) mod entry_count. `entry_count` must not be 0.
std::size_t displaced_index(DisplacementPair pair, const PerfectHashWords& words, std::size_t entry_count);

// The index at which `key` would be stored, or `entry_count` when the table
// has no pairs or no entries (then nothing can be stored).
std::size_t perfect_hash_index(std::uint64_t hash_key, std::span<const DisplacementPair> displacements,
                               std::size_t entry_count, std::string_view key);

// The entry stored under exactly `key` (same length, same bytes), or null.
template <class Entry>
const Entry* find_entry(const PerfectHashTable<Entry>& table, std::string_view key) {
  const std::size_t index = perfect_hash_index(table.hash_key, table.displacements, table.entries.size(), key);
  if (index >= table.entries.size()) return nullptr;
  const Entry& entry = table.entries[index];
  return entry.path == key ? &entry : nullptr;
}

}  // namespace trellis::assets
