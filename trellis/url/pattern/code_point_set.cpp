#include "trellis/url/pattern/code_point_set.h"

#include <unicode/uchar.h>
#include <unicode/uset.h>

#include <algorithm>

namespace trellis::url {
namespace {

// The simple case foldings that change a code point, and the code points
// that no folding changes.
struct CaseFoldings {
  std::vector<std::pair<char32_t, char32_t>> changed;  // (code point, folding), in order
  CodePointSet unchanged;
};

// Built once, from ICU's Case_Sensitive set: the code points that are the
// source or the target of any case mapping, about 2,900 of the 1.1 million.
// (Changes_When_Casefolded would not do: U+1FBE folds to U+03B9, which is
// also its canonical decomposition.) Without that set every code point is
// tried.
const CaseFoldings& case_foldings() {
  static const CaseFoldings foldings = [] {
    UErrorCode status = U_ZERO_ERROR;
    const USet* candidates = u_getBinaryPropertySet(UCHAR_CASE_SENSITIVE, &status);
    std::vector<CodePointSet::Range> ranges;
    if (U_SUCCESS(status)) {
      for (int32_t i = 0, count = uset_getItemCount(candidates); i < count; ++i) {
        UChar32 first = 0;
        UChar32 last = 0;
        status = U_ZERO_ERROR;
        // A binary property holds code points only: no item is a string.
        if (uset_getItem(candidates, i, &first, &last, nullptr, 0, &status) == 0 &&
            U_SUCCESS(status)) {
          ranges.emplace_back(static_cast<char32_t>(first), static_cast<char32_t>(last));
        }
      }
    }
    if (ranges.empty()) ranges.emplace_back(0, kMaxCodePoint);
    CaseFoldings result;
    std::vector<CodePointSet::Range> changed_ranges;
    for (const CodePointSet::Range& range : ranges) {
      for (char32_t c = range.first; c <= range.second; ++c) {
        const auto folded =
            static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
        if (folded == c) continue;
        result.changed.emplace_back(c, folded);
        changed_ranges.emplace_back(c, c);
      }
    }
    result.unchanged = CodePointSet::from_ranges(std::move(changed_ranges)).complemented();
    return result;
  }();
  return foldings;
}

}  // namespace

CodePointSet CodePointSet::range(char32_t first, char32_t last) {
  CodePointSet set;
  set.add(first, last);
  return set;
}

CodePointSet CodePointSet::from_ranges(std::vector<Range> ranges) {
  CodePointSet set;
  for (Range& range : ranges) {
    if (range.first <= range.second) {
      set.ranges_.emplace_back(range.first, std::min(range.second, kMaxCodePoint));
    }
  }
  set.normalize();
  return set;
}

void CodePointSet::add(char32_t first, char32_t last) {
  if (first > last) return;
  ranges_.emplace_back(first, std::min(last, kMaxCodePoint));
  normalize();
}

void CodePointSet::add(const CodePointSet& other) {
  ranges_.insert(ranges_.end(), other.ranges_.begin(), other.ranges_.end());
  normalize();
}

void CodePointSet::normalize() {
  std::sort(ranges_.begin(), ranges_.end());
  coalesce();
}

void CodePointSet::coalesce() {
  std::vector<Range> merged;
  merged.reserve(ranges_.size());
  for (const Range& range : ranges_) {
    if (!merged.empty() && range.first <= merged.back().second + 1) {
      merged.back().second = std::max(merged.back().second, range.second);
    } else {
      merged.push_back(range);
    }
  }
  ranges_ = std::move(merged);
}

CodePointSet CodePointSet::intersected(const CodePointSet& other) const {
  CodePointSet result;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < ranges_.size() && j < other.ranges_.size()) {
    const char32_t first = std::max(ranges_[i].first, other.ranges_[j].first);
    const char32_t last = std::min(ranges_[i].second, other.ranges_[j].second);
    if (first <= last) result.ranges_.emplace_back(first, last);
    if (ranges_[i].second < other.ranges_[j].second) {
      ++i;
    } else {
      ++j;
    }
  }
  return result;
}

CodePointSet CodePointSet::complemented() const {
  CodePointSet result;
  char32_t next = 0;
  for (const Range& range : ranges_) {
    if (range.first > next) result.ranges_.emplace_back(next, range.first - 1);
    next = range.second + 1;
  }
  if (next <= kMaxCodePoint) result.ranges_.emplace_back(next, kMaxCodePoint);
  return result;
}

CodePointSet CodePointSet::subtracted(const CodePointSet& other) const {
  return intersected(other.complemented());
}

bool CodePointSet::contains(char32_t code_point) const {
  const auto it = std::upper_bound(
      ranges_.begin(), ranges_.end(), code_point,
      [](char32_t value, const Range& range) { return value < range.first; });
  return it != ranges_.begin() && std::prev(it)->second >= code_point;
}

CodePointSet CodePointSet::case_folded() const {
  // Members that fold to themselves stay as ranges; only the few that fold
  // to another code point are visited, each replaced by its folding.
  const CaseFoldings& foldings = case_foldings();
  std::vector<Range> folded;
  for (const Range& range : ranges_) {
    auto it = std::lower_bound(
        foldings.changed.begin(), foldings.changed.end(), range.first,
        [](const std::pair<char32_t, char32_t>& entry, char32_t c) { return entry.first < c; });
    for (; it != foldings.changed.end() && it->first <= range.second; ++it) {
      folded.emplace_back(it->second, it->second);
    }
  }
  if (folded.empty()) return *this;
  std::sort(folded.begin(), folded.end());
  const CodePointSet kept = intersected(foldings.unchanged);
  CodePointSet result;
  result.ranges_.resize(kept.ranges_.size() + folded.size());
  std::merge(kept.ranges_.begin(), kept.ranges_.end(), folded.begin(), folded.end(),
             result.ranges_.begin());
  result.coalesce();
  return result;
}

const CodePointSet& CodePointSet::case_folded_universe() {
  static const CodePointSet universe = all().case_folded();
  return universe;
}

}  // namespace trellis::url
