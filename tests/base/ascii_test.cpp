#include "trellis/base/ascii.h"

#include <gtest/gtest.h>

#include <cctype>

namespace trellis {
namespace {

// Against the C library in its "C" locale, for every byte: bytes past ASCII
// are never letters or digits.
TEST(Ascii, AgreesWithTheCLocaleOnEveryByte) {
  for (int byte = 0; byte < 256; ++byte) {
    const auto c = static_cast<char>(byte);
    const bool ascii = byte < 0x80;
    EXPECT_EQ(ascii_lower(c), ascii ? static_cast<char>(std::tolower(byte)) : c) << byte;
    EXPECT_EQ(is_ascii_hex_digit(c), ascii && std::isxdigit(byte) != 0) << byte;
    if (is_ascii_hex_digit(c)) {
      const char digit[] = {c, '\0'};
      EXPECT_EQ(ascii_hex_digit_value(c), std::stoi(digit, nullptr, 16)) << byte;
    } else {
      EXPECT_EQ(ascii_hex_digit_value(c), -1) << byte;
    }
  }
}

}  // namespace
}  // namespace trellis
