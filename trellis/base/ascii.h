#pragma once
// ASCII letters and hex digits, for the syntax of URLs, content types and
// configuration words, which is ASCII whatever else a text holds. Bytes
// past ASCII are never letters or digits here.
//
//   ascii_lower('Q') -> 'q'    ascii_hex_digit_value('b') -> 11

#include <cstddef>
#include <string_view>

namespace trellis {

// `c` with A-Z mapped to a-z; every other byte unchanged.
constexpr char ascii_lower(char c);

// The value of a hex digit (0-9, a-f, A-F), or -1 for any other byte.
constexpr int ascii_hex_digit_value(char c);
constexpr bool is_ascii_hex_digit(char c) { return ascii_hex_digit_value(c) >= 0; }

// Whether the texts are equal once A-Z are lower-cased in both.
constexpr bool ascii_equal_ignoring_case(std::string_view a, std::string_view b);

constexpr char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr int ascii_hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace trellis
