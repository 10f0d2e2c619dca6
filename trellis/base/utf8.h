#pragma once
// Walking a UTF-8 text by code point. Texts that reach us from outside may
// hold bytes that are not UTF-8; the walk never fails on them, it reports the
// bad run so that each caller can show or replace it as it needs. A bad run
// is a maximal subpart, as the WHATWG Encoding Standard's UTF-8 decoder reads
// it: the longest start of a valid sequence, or one byte, each one U+FFFD.
//
//   decode("\xE2\x82!", 0) -> {U+FFFD, 2, false}   (then "!" at offset 2)
//   with_replacements("a\xFFb") -> "a\xEF\xBF\xBDb"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trellis::utf8 {

struct Step {
  char32_t code_point;   // U+FFFD when !valid
  std::uint32_t length;  // bytes taken, at least 1
  bool valid;            // false: `length` bytes form no code point
};

// The code point that starts at `offset` (< text.size()).
inline Step decode(std::string_view text, std::size_t offset);

// Whether every byte of `text` belongs to a valid UTF-8 sequence.
bool is_valid(std::string_view text);

// `text` with each bad run replaced by U+FFFD: the text a UTF-8 decoder with
// replacement reads, encoded again.
std::string with_replacements(std::string_view text);

// Appends the UTF-8 form of `code_point` (a scalar value) to `out`.
void append(std::string& out, char32_t code_point);

// The bytes past ASCII, out of line.
Step decode_multibyte(std::string_view text, std::size_t offset);

inline Step decode(std::string_view text, std::size_t offset) {
  const auto lead = static_cast<unsigned char>(text[offset]);
  if (lead < 0x80) return {lead, 1, true};
  return decode_multibyte(text, offset);
}

}  // namespace trellis::utf8
