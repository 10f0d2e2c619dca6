#include "tools/asset_packer/base64.h"

#include <string_view>

namespace trellis::asset_packer {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

// RFC 4648, section 4: Base 64 Encoding.
std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // "The encoding process represents 24-bit groups of input bits as output
  //  strings of 4 encoded characters. [...] Each 6-bit group is used as an
  //  index into an array of 64 printable characters."
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    out.push_back(kAlphabet[group >> 18 & 63]);
    out.push_back(kAlphabet[group >> 12 & 63]);
    out.push_back(kAlphabet[group >> 6 & 63]);
    out.push_back(kAlphabet[group & 63]);
  }
  // "(2) The final quantum of encoding input is exactly 8 bits; here, the
  //  final unit of encoded output will be two characters followed by two "="
  //  padding characters.
  //  (3) The final quantum of encoding input is exactly 16 bits; here, the
  //  final unit of encoded output will be three characters followed by one
  //  "=" padding character."
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    out.push_back(kAlphabet[group >> 18 & 63]);
    out.push_back(kAlphabet[group >> 12 & 63]);
    out.append("==");
  } else if (rest == 2) {
    const std::uint32_t group = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8;
    out.push_back(kAlphabet[group >> 18 & 63]);
    out.push_back(kAlphabet[group >> 12 & 63]);
    out.push_back(kAlphabet[group >> 6 & 63]);
    out.push_back('=');
  }
  return out;
}

}  // namespace trellis::asset_packer
