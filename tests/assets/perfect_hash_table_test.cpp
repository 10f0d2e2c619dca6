#include "trellis/assets/perfect_hash_table.h"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

namespace trellis::assets {
namespace {

struct KeyOnly {
  std::string_view path;
};

// A table laid out by another implementation of the same lookup: its hash key
// and its seven pairs over 31 entries. Only the two entries whose indices are
// known are filled in; the rest hold keys that nothing asks for.
constexpr std::uint64_t kOutsideHashKey = 0xb33780d1db3dcb27ULL;
constexpr DisplacementPair kOutsidePairs[] = {{0, 23}, {5, 0}, {14, 23}, {10, 10}, {20, 28}, {6, 22}, {1, 0}};

std::array<KeyOnly, 31> outside_entries() {
  std::array<KeyOnly, 31> entries;
  entries.fill({"-"});
  entries[20] = {"/manifest.json"};
  entries[23] = {"/favicon.ico"};
  return entries;
}

TEST(PerfectHashTable, PlacesKeysWhereAnotherImplementationDid) {
  const std::array<KeyOnly, 31> entries = outside_entries();
  const PerfectHashTable<KeyOnly> table{kOutsideHashKey, kOutsidePairs, entries};

  EXPECT_EQ(perfect_hash_words(kOutsideHashKey, "/favicon.ico").g % 7, 6u);
  EXPECT_EQ(perfect_hash_words(kOutsideHashKey, "/manifest.json").g % 7, 3u);
  EXPECT_EQ(find_entry(table, "/favicon.ico"), &entries[23]);
  EXPECT_EQ(find_entry(table, "/manifest.json"), &entries[20]);
}

TEST(PerfectHashTable, MissesKeysThatAreNotStoredAtTheirIndex) {
  const std::array<KeyOnly, 31> entries = outside_entries();
  const PerfectHashTable<KeyOnly> table{kOutsideHashKey, kOutsidePairs, entries};
  // Whatever index these reach, the key there differs: by case, by a
  // missing "/", by length, or not at all stored.
  using namespace std::string_view_literals;
  const std::string_view keys[] = {"/Favicon.ico", "favicon.ico", "/favicon.ic", "/favicon.ico\0"sv, "",
                                   "/index.html", "-x"};
  for (std::string_view key : keys) {
    EXPECT_EQ(find_entry(table, key), nullptr) << key;
  }
}

TEST(PerfectHashTable, TableWithoutPairsOrEntriesMissesEverything) {
  const std::array<KeyOnly, 1> one{{{"/a"}}};
  const PerfectHashTable<KeyOnly> no_pairs{kOutsideHashKey, {}, one};
  const PerfectHashTable<KeyOnly> no_entries{kOutsideHashKey, kOutsidePairs, {}};
  const PerfectHashTable<KeyOnly> empty{};
  for (const PerfectHashTable<KeyOnly>* table : {&no_pairs, &no_entries, &empty}) {
    EXPECT_EQ(find_entry(*table, "/a"), nullptr);
    EXPECT_EQ(find_entry(*table, ""), nullptr);
  }
}

}  // namespace
}  // namespace trellis::assets
