#pragma once
// Lays out a perfect-hash table by hash-and-displace: keys are grouped into
// buckets by their hash, and the buckets, largest first, each get the first
// displacement pair that puts all their keys on free indices. When no pair
// fits a bucket, the search starts again with the next hash key.
//
// The search is deterministic: the hash keys are tried in a fixed sequence
// and the pairs in a fixed order, so the same keys always give the same table.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "trellis/assets/perfect_hash_table.h"
#include "tools/asset_packer/pack_error.h"
#include "trellis/base/result.h"

namespace trellis::asset_packer {

struct PerfectHashLayout {
  std::uint64_t hash_key = 0;
  std::vector<assets::DisplacementPair> displacements;
  // key_at_index[i] is the position in the input of the key stored at index i.
  std::vector<std::size_t> key_at_index;
};

// Five keys per bucket on average: small enough that a bucket nearly always
// finds a pair, large enough that the pair list stays short.
inline constexpr std::size_t kKeysPerBucket = 5;

// A layout for distinct `keys`: every key lands on its own index by the
// lookup of perfect_hash_table.h. No keys: no pairs and no entries.
Result<PerfectHashLayout, PackError> build_perfect_hash(std::span<const std::string> keys);

}  // namespace trellis::asset_packer
