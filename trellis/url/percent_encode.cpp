#include "trellis/url/percent_encode.h"

namespace trellis::url {

// https://encoding.spec.whatwg.org/#utf-8-decoder
// The decoder's bounds: the first continuation byte after E0, ED, F0 and F4
// is narrowed so that overlong forms, surrogates and values past U+10FFFF
// are errors. A byte outside the bounds ends the sequence without being part
// of it.
Utf8Sequence next_utf8_sequence(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {1, true};
  std::size_t needed = 0;
  unsigned lower = 0x80;
  unsigned upper = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    needed = 1;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    if (lead == 0xe0) lower = 0xa0;
    if (lead == 0xed) upper = 0x9f;
    needed = 2;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    if (lead == 0xf0) lower = 0x90;
    if (lead == 0xf4) upper = 0x8f;
    needed = 3;
  } else {
    return {1, false};
  }
  for (std::size_t i = 1; i <= needed; ++i) {
    if (i >= text.size()) return {i, false};
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < lower || byte > upper) return {i, false};
    lower = 0x80;
    upper = 0xbf;
  }
  return {needed + 1, true};
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const Utf8Sequence sequence = next_utf8_sequence(text.substr(pos));
    if (!sequence.valid) return false;
    pos += sequence.length;
  }
  return true;
}

}  // namespace trellis::url
