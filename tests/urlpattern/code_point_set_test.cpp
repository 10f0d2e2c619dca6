// CodePointSet's case fold against the plain one that folds every member in
// turn: the set must come out the same whichever members it holds.

#include "trellis/url/pattern/code_point_set.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cstdio>
#include <string>
#include <vector>

namespace trellis::url {
namespace {

// Every member replaced by its simple case folding, one ICU call each; runs
// of members that fold to themselves are kept as ranges.
CodePointSet fold_each_member(const CodePointSet& set) {
  std::vector<CodePointSet::Range> folded;
  for (const auto& [first, last] : set.ranges()) {
    char32_t run_start = first;
    for (char32_t c = first; c <= last; ++c) {
      const auto folding =
          static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
      if (folding == c) continue;
      if (run_start < c) folded.emplace_back(run_start, c - 1);
      folded.emplace_back(folding, folding);
      run_start = c + 1;
    }
    if (run_start <= last) folded.emplace_back(run_start, last);
  }
  return CodePointSet::from_ranges(std::move(folded));
}

std::string shown(const CodePointSet& set) {
  std::string text;
  char buffer[32];
  for (const auto& [first, last] : set.ranges()) {
    std::snprintf(buffer, sizeof buffer, "[%X-%X]", static_cast<unsigned>(first),
                  static_cast<unsigned>(last));
    text += buffer;
  }
  return text;
}

TEST(CodePointSet, CaseFoldedAsFoldingEachMember) {
  const std::vector<CodePointSet::Range> cases[] = {
      {{0, kMaxCodePoint}},                  // every code point
      {{'A', 'Z'}},                          // folds onto a-z, which it lacks
      {{'a', 'z'}},                          // folds to itself
      {{0x00C0, 0x024F}},                    // Latin-1 and Extended: every other one folds
      {{0x0391, 0x03A9}, {0x0400, 0x042F}},  // Greek and Cyrillic capitals
      {{0x0130, 0x0130}},                    // capital I with dot: no simple folding
      {{0x1FBE, 0x1FBE}},                    // folds to its own decomposition, U+03B9
      {{0x212A, 0x212B}},                    // Kelvin and Angstrom signs fold into ASCII, Latin-1
      {{0x1E9E, 0x1E9E}},                    // capital sharp s folds to U+00DF
      {{0xAB70, 0xABBF}},                    // Cherokee small letters fold to the capitals
      {{0x10400, 0x1044F}, {0x1E900, 0x1E943}},  // Deseret, Adlam: beyond the BMP
      {{0xD800, 0xDFFF}, {0x10FFF0, kMaxCodePoint}},  // no case at all
      {},
  };
  for (const auto& ranges : cases) {
    const CodePointSet set = CodePointSet::from_ranges(ranges);
    EXPECT_EQ(shown(set.case_folded()), shown(fold_each_member(set))) << shown(set);
  }
  EXPECT_EQ(CodePointSet::case_folded_universe(), fold_each_member(CodePointSet::all()));
}

}  // namespace
}  // namespace trellis::url
