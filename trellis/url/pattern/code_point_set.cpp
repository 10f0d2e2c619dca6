#include "trellis/url/pattern/code_point_set.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace trellis::url {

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
  // Most code points fold to themselves; keep runs of those as ranges and
  // collect the others one by one.
  CodePointSet result;
  for (const Range& range : ranges_) {
    char32_t run_start = range.first;
    for (char32_t c = range.first;; ++c) {
      const auto folded =
          static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
      if (folded != c) {
        if (run_start < c) result.ranges_.emplace_back(run_start, c - 1);
        result.ranges_.emplace_back(folded, folded);
        run_start = c + 1;
      }
      if (c == range.second) break;
    }
    if (run_start <= range.second) result.ranges_.emplace_back(run_start, range.second);
  }
  result.normalize();
  return result;
}

const CodePointSet& CodePointSet::case_folded_universe() {
  static const CodePointSet universe = all().case_folded();
  return universe;
}

}  // namespace trellis::url
