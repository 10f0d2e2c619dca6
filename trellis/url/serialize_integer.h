#pragma once
// https://url.spec.whatwg.org/#serialize-an-integer: "represent it as the
// shortest possible decimal number", appended to a std::string or the
// parser's href writer. Internal to trellis/url.

#include <cstdint>

namespace trellis::url {

template <class Out>
void serialize_integer(std::uint32_t value, Out& out) {
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) out.push_back(digits[--count]);
}

}  // namespace trellis::url
