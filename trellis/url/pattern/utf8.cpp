/*
 * Decodes, checks and encodes UTF-8. decode_multibyte reads one non-ASCII sequence and reports any
 * flaw as U+FFFD with length 1, so a caller advances past a single bad byte. is_valid walks a text
 * with decode and relies on that one-byte length to spot bad input. append writes a code point as
 * one to four bytes.
 */
#include "trellis/url/pattern/utf8.h"

namespace trellis::url::utf8 {

DecodedCodePoint decode_multibyte(std::string_view text, std::size_t offset) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(offset);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  // Lead bytes C0 and C1 are left out because they can only start overlong two-byte forms, and
  // leads above F4 would pass U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return {U'\uFFFD', 1};
  }
  // A sequence cut short by the end of the text counts as one bad byte.
  if (offset + length > text.size()) return {U'\uFFFD', 1};
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(offset + i);
    if ((next & 0xC0) != 0x80) return {U'\uFFFD', 1};
    value = (value << 6) | (next & 0x3F);
  }
  // The minimum rejects overlong forms: E0 80 80 decodes to 0, below 0x800, and gives U+FFFD;
  // surrogates and values past U+10FFFF are rejected too.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return {U'\uFFFD', 1};
  }
  return {value, length};
}

bool is_valid(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    const DecodedCodePoint decoded = decode(text, i);
    // U+FFFD itself is three bytes; a one-byte result means a bad sequence.
    if (decoded.length == 1) return false;
    i += decoded.length;
  }
  return true;
}

void append(std::string& out, char32_t code_point) {
  // The code point's size chooses the byte count: U+00E9 gives 0xC0|3 = C3 and 0x80|0x29 = A9.
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

}  // namespace trellis::url::utf8
