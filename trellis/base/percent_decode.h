#pragma once
// Percent-decoding (https://url.spec.whatwg.org/#percent-decode): "%" and
// two hex digits become the byte they spell; every other byte, a "%" without
// two hex digits after it included, stays as it is. The result is bytes, not
// necessarily UTF-8.
//
//   percent_decode("a%2Fb%zz") -> "a/b%zz"

#include <string>
#include <string_view>

namespace trellis {

// Appends the percent-decoding of `input` to `out`.
void percent_decode(std::string_view input, std::string& out);

inline std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  percent_decode(input, out);
  return out;
}

}  // namespace trellis
