#include "trellis/base/percent_decode.h"

#include "trellis/base/ascii.h"

namespace trellis {

// https://url.spec.whatwg.org/#percent-decode
void percent_decode(std::string_view input, std::string& out) {
  // 2. For each byte byte in input:
  for (std::size_t i = 0; i < input.size(); ++i) {
    // 3. Otherwise (byte is 0x25 (%) and the next two bytes are hex digits):
    //    1. Let bytePoint be the two bytes after byte in input, decoded, and
    //    then interpreted as hexadecimal number. 2. Append a byte whose value
    //    is bytePoint to output. 3. Skip the next two bytes in input.
    if (input[i] == '%' && i + 2 < input.size()) {
      const int high = ascii_hex_digit_value(input[i + 1]);
      const int low = ascii_hex_digit_value(input[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    // 1. If byte is not 0x25 (%), then append byte to output.
    // 2. Otherwise, if byte is 0x25 (%) and the next two bytes after byte in
    //    input are not in the ranges 0x30 (0) to 0x39 (9), 0x41 (A) to 0x46
    //    (F), and 0x61 (a) to 0x66 (f), all inclusive, append byte to output.
    out.push_back(input[i]);
  }
}

}  // namespace trellis
