#pragma once
// Walking a UTF-8 text by code point. Texts that reach us from outside may
// hold bytes that are not UTF-8; the walk never fails on them, it reports the
// bad run so that each caller can show or replace it as it needs.

#include <cstdint>
#include <string_view>

namespace trellis::utf8 {

struct Step {
  char32_t code_point;  // U+FFFD when !valid
  std::uint32_t length;  // bytes taken, at least 1
  bool valid;            // false: `length` bytes form no code point
};

// The code point that starts at `offset` (< text.size()). An ill-formed
// sequence is taken as one step of its maximal subpart, as UTF-8 decoders
// with replacement count it.
Step decode(std::string_view text, std::size_t offset);

}  // namespace trellis::utf8
