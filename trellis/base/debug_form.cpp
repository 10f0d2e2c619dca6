/*
 * Builds quoted diagnostic text. debug_form walks the input one utf8::decode step at a time:
 * printable characters are copied through as their original bytes, and the rest are escaped. ICU's
 * general category and grapheme-extend property decide what counts as printable.
 * wrapped_debug_form puts a type name and parentheses around such a result.
 */
#include "trellis/base/debug_form.h"

#include <unicode/uchar.h>

#include <cstdio>

#include "trellis/base/utf8.h"

namespace trellis {
namespace {

void append_hex_escape(std::string& out, char letter, std::uint32_t value) {
  char digits[16];
  int length = std::snprintf(digits, sizeof digits, "%x", value);
  out += '\\';
  out += letter;
  out += '{';
  out.append(digits, static_cast<std::size_t>(length));
  out += '}';
}

// Printable as the Unicode character database defines it for diagnostics:
// everything but controls, format characters, surrogates, private use,
// unassigned code points and separators other than the plain space.
bool is_printable(UChar32 c) {
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return false;
    case U_SPACE_SEPARATOR:
      return c == ' ';
    default:
      return true;
  }
}

}  // namespace

std::string debug_form(std::string_view text) {
  std::string out;
  // Covers the text and both quotes; escapes may still grow the string past this.
  out.reserve(text.size() + 2);
  out += '"';
  std::size_t offset = 0;
  while (offset < text.size()) {
    const utf8::Step step = utf8::decode(text, offset);
    const std::size_t start = offset;
    offset += step.length;
    // step.length says how many bytes the bad sequence spans, and each one gets its own \x{..}.
    // For example, a lone 0xC3 byte becomes \x{c3}.
    if (!step.valid) {
      // Not UTF-8: show each byte of the bad sequence.
      for (std::size_t i = start; i < offset; ++i) append_hex_escape(out, 'x', static_cast<std::uint8_t>(text[i]));
      continue;
    }
    const auto c = static_cast<UChar32>(step.code_point);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\0': out += "\\0"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      default: break;
    }
    if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) || !is_printable(c)) {
      append_hex_escape(out, 'u', static_cast<std::uint32_t>(c));
    } else {
      // Appends the input's own bytes for this character rather than re-encoding the code point.
      out.append(text.substr(start, step.length));
    }
  }
  out += '"';
  return out;
}

std::string wrapped_debug_form(std::string_view type_name, std::string_view inner) {
  std::string out;
  out.reserve(type_name.size() + inner.size() + 2);
  out += type_name;
  out += '(';
  out += inner;
  out += ')';
  return out;
}

}  // namespace trellis
