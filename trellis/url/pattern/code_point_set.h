#pragma once
// Sets of Unicode code points as sorted, disjoint ranges: the character
// classes of an ECMAScript regular expression, computed before they are
// written out for RE2 (which has no class intersection or subtraction).

#include <utility>
#include <vector>

namespace trellis::url {

inline constexpr char32_t kMaxCodePoint = 0x10FFFF;

class CodePointSet {
 public:
  using Range = std::pair<char32_t, char32_t>;  // inclusive

  CodePointSet() = default;
  static CodePointSet of(char32_t code_point) { return range(code_point, code_point); }
  static CodePointSet range(char32_t first, char32_t last);
  static CodePointSet all() { return range(0, kMaxCodePoint); }
  // Ranges in any order, overlapping or not.
  static CodePointSet from_ranges(std::vector<Range> ranges);

  void add(char32_t first, char32_t last);
  void add(const CodePointSet& other);

  CodePointSet intersected(const CodePointSet& other) const;
  CodePointSet subtracted(const CodePointSet& other) const;
  CodePointSet complemented() const;  // within U+0000..U+10FFFF

  // The simple case folding (scf) of every member: the ECMAScript
  // Canonicalize of the "u" and "v" flags with ignoreCase.
  CodePointSet case_folded() const;
  // Every code point that is its own simple case folding: the universe of
  // sets under ignoreCase (computed once).
  static const CodePointSet& case_folded_universe();

  bool empty() const { return ranges_.empty(); }
  bool contains(char32_t code_point) const;
  const std::vector<Range>& ranges() const { return ranges_; }

  friend bool operator==(const CodePointSet&, const CodePointSet&) = default;

 private:
  void normalize();
  void coalesce();  // of sorted ranges: merges those that overlap or touch
  std::vector<Range> ranges_;  // sorted, disjoint, never adjacent
};

}  // namespace trellis::url
