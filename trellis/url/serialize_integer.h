#pragma once
// https://url.spec.whatwg.org/#serialize-an-integer: "represent it as the
// shortest possible decimal number", appended to a std::string or the
// parser's href writer. Internal to trellis/url.

#include <cstddef>
#include <cstdint>

namespace trellis::url {

// Writes the digits to `out` (room for ten) and returns how many there are.
inline std::size_t write_decimal(std::uint32_t value, char* out) {
  char digits[10];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (std::size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
  return count;
}

template <class Out>
void serialize_integer(std::uint32_t value, Out& out) {
  char text[32];  // 10 at most; the room keeps the compiler from seeing an overflow
  out.append(text, write_decimal(value, text));
}

}  // namespace trellis::url
