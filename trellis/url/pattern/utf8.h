#pragma once
// UTF-8 steps shared by the pattern code, which walks its texts by code point
// while keeping byte offsets (the standard counts code points; a byte offset
// names the same place in a UTF-8 text).

#include <cstddef>
#include <string>
#include <string_view>

namespace trellis::url::utf8 {

struct DecodedCodePoint {
  char32_t code_point;
  std::size_t length;  // bytes taken, at least 1
};

// The code point that starts at `offset` (< text.size()). A byte that does not
// start a valid sequence decodes as U+FFFD and takes one byte, so a walk over
// any text always ends.
DecodedCodePoint decode_multibyte(std::string_view text, std::size_t offset);
inline DecodedCodePoint decode(std::string_view text, std::size_t offset) {
  const auto lead = static_cast<unsigned char>(text[offset]);
  if (lead < 0x80) return {lead, 1};
  return decode_multibyte(text, offset);
}

// Whether every byte of `text` belongs to a valid UTF-8 sequence.
bool is_valid(std::string_view text);

void append(std::string& out, char32_t code_point);

}  // namespace trellis::url::utf8
