/*
 * Builds the perfect-hash layout. build_perfect_hash refuses duplicate keys, then draws candidate
 * hash keys from a SplitMix64 sequence and hands each one to try_hash_key, returning the first
 * layout in which every bucket found a displacement pair. try_hash_key hashes each key once and
 * groups keys into buckets by the g word. It then places the buckets largest first, marking taken
 * indices in key_at_index so that later buckets avoid them.
 */
#include "tools/asset_packer/perfect_hash_builder.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <set>
#include <string_view>

namespace trellis::asset_packer {
namespace {

// After this many candidate hash keys without a full placement, the build fails with an error
// instead of searching further.
constexpr int kHashKeyAttempts = 1000;
constexpr std::uint64_t kHashKeySeed = 0x7472656c6c697321ULL;  // "trellis!"

// SplitMix64: a fixed, well-spread sequence of candidate hash keys.
std::uint64_t next_hash_key(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Places every bucket with `hash_key`, or gives up when some bucket fits no
// pair with d1 and d2 below the entry count.
std::optional<PerfectHashLayout> try_hash_key(std::uint64_t hash_key, std::span<const std::string> keys,
                                              std::size_t bucket_count) {
  const std::size_t n = keys.size();
  std::vector<assets::PerfectHashWords> words(n);
  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t k = 0; k < n; ++k) {
    words[k] = assets::perfect_hash_words(hash_key, keys[k]);
    // Only g chooses the bucket; where a key lands among the n indices is left to displaced_index
    // with the bucket's pair.
    buckets[words[k].g % bucket_count].push_back(k);
  }
  std::vector<std::size_t> order(bucket_count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // stable_sort keeps equal-sized buckets in index order, so the placement order, and with it the
  // table, is fixed for given keys.
  std::stable_sort(order.begin(), order.end(),
                   [&buckets](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

  PerfectHashLayout layout{hash_key, std::vector<assets::DisplacementPair>(bucket_count), {}};
  // Marks an index as not yet taken; real key positions are all below n, so none can equal it.
  constexpr std::size_t kFree = static_cast<std::size_t>(-1);
  layout.key_at_index.assign(n, kFree);
  std::vector<std::size_t> slots;
  for (std::size_t bucket : order) {
    const std::vector<std::size_t>& members = buckets[bucket];
    if (members.empty()) continue;  // its pair stays (0, 0) and is never used
    bool placed = false;
    // Pairs are tried d1-major, (0,0), (0,1) … (0,n-1), (1,0) …, so a bucket tries at most n * n
    // pairs; with 12 keys that is 144.
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        const assets::DisplacementPair pair{d1, d2};
        slots.clear();
        for (std::size_t k : members) {
          const std::size_t slot = assets::displaced_index(pair, words[k], n);
          // A slot is rejected when an earlier bucket holds it or another key of this bucket
          // already took it in this trial; the break leaves slots shorter than members.
          if (layout.key_at_index[slot] != kFree || std::find(slots.begin(), slots.end(), slot) != slots.end()) break;
          slots.push_back(slot);
        }
        // Only a complete fit is committed, so a bucket that fits partly leaves no marks in
        // key_at_index.
        if (slots.size() != members.size()) continue;
        for (std::size_t i = 0; i < members.size(); ++i) layout.key_at_index[slots[i]] = members[i];
        layout.displacements[bucket] = pair;
        placed = true;
      }
    }
    // One unplaceable bucket abandons this whole hash key; the caller starts over with the next
    // one.
    if (!placed) return std::nullopt;
  }
  return layout;
}

}  // namespace

Result<PerfectHashLayout, PackError> build_perfect_hash(std::span<const std::string> keys) {
  std::set<std::string_view> distinct;
  for (const std::string& key : keys) {
    // Two equal keys hash alike and would always collide, so without this check the search would
    // only exhaust its attempts.
    if (!distinct.insert(key).second) return Err(PackError{"the key " + key + " occurs twice"});
  }
  std::uint64_t state = kHashKeySeed;
  // Even with no keys, the first key of the sequence is returned, so the table still has a defined
  // hash key.
  if (keys.empty()) return PerfectHashLayout{next_hash_key(state), {}, {}};

  // Ceiling division: 12 keys at 5 per bucket give (12 + 4) / 5 = 3 buckets.
  const std::size_t bucket_count = (keys.size() + kKeysPerBucket - 1) / kKeysPerBucket;
  for (int attempt = 0; attempt < kHashKeyAttempts; ++attempt) {
    if (std::optional<PerfectHashLayout> layout = try_hash_key(next_hash_key(state), keys, bucket_count)) {
      return std::move(*layout);
    }
  }
  return Err(PackError{"no perfect-hash layout found for " + std::to_string(keys.size()) + " keys"});
}

}  // namespace trellis::asset_packer
