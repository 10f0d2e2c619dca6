/*
 * Implements the out-of-line parts of the UTF-8 walk. decode_multibyte handles lead bytes from
 * 0x80 up. is_valid and with_replacements step through a text with decode, advancing by each
 * Step's length, which is at least one byte, so both loops end. append encodes one code point.
 */
#include "trellis/base/utf8.h"

namespace trellis::utf8 {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

}  // namespace

// https://encoding.spec.whatwg.org/#utf-8-decoder
// The decoder's bounds: the first continuation byte after E0, ED, F0 and F4
// is narrowed so that overlong forms, surrogates and values past U+10FFFF
// are errors. A byte outside the bounds ends the sequence without being part
// of it.
Step decode_multibyte(std::string_view text, std::size_t offset) {
  const auto lead = static_cast<unsigned char>(text[offset]);
  std::uint32_t needed = 0;
  char32_t value = 0;
  unsigned lower = 0x80;
  unsigned upper = 0xBF;
  // The two-byte range starts at C2 because C0 and C1 could only start overlong forms; leads
  // 80..BF, C0, C1 and F5..FF take the one-byte error below.
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    // E0 A0 80 is U+0800, the smallest three-byte value; ED's upper bound of 9F stops at ED 9F BF,
    // U+D7FF, which keeps out the surrogates.
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
    needed = 2;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    // F0 90 80 80 is U+10000 and F4 8F BF BF is U+10FFFF, the ends of the four-byte range.
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
    needed = 3;
    value = lead & 0x07;
  } else {
    return {U'\uFFFD', 1, false};
  }
  for (std::uint32_t i = 1; i <= needed; ++i) {
    // A text that ends early yields a bad run of the lead plus the good continuations so far; for
    // "\xE2\x82" the length is 2.
    if (offset + i >= text.size()) return {U'\uFFFD', i, false};
    const auto byte = static_cast<unsigned char>(text[offset + i]);
    // The offending byte is not counted, so the next decode starts at it.
    if (byte < lower || byte > upper) return {U'\uFFFD', i, false};
    // Only the first continuation byte has narrowed bounds.
    lower = 0x80;
    upper = 0xBF;
    value = (value << 6) | (byte & 0x3F);
  }
  // E2 82 AC: value 2, then (2 << 6) | 2 = 0x82, then (0x82 << 6) | 0x2C = 0x20AC, length 3.
  return {value, needed + 1, true};
}

bool is_valid(std::string_view text) {
  for (std::size_t offset = 0; offset < text.size();) {
    const Step step = decode(text, offset);
    if (!step.valid) return false;
    offset += step.length;
  }
  return true;
}

std::string with_replacements(std::string_view text) {
  std::string out;
  // Each replaced one-byte run adds two bytes, so the output may still grow past this.
  out.reserve(text.size());
  for (std::size_t offset = 0; offset < text.size();) {
    const Step step = decode(text, offset);
    if (step.valid) {
      out.append(text.substr(offset, step.length));
    } else {
      out.append(kReplacementCharacter);
    }
    offset += step.length;
  }
  return out;
}

void append(std::string& out, char32_t code_point) {
  // The input is taken as a scalar value; anything from 0x10000 up takes the four-byte branch.
  // U+20AC gives E2 82 AC.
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

}  // namespace trellis::utf8
