#pragma once
// Host parsing and serialising (WHATWG URL Standard,
// https://url.spec.whatwg.org/#hosts-(domains-and-ip-addresses)): domains,
// IPv4 and IPv6 addresses and opaque hosts, each written straight into the
// URL's serialisation. Internal to trellis/url.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "trellis/base/ascii.h"
#include "trellis/url/serialize_integer.h"

namespace trellis::url {

// https://url.spec.whatwg.org/#concept-host-parser
// Parses `input` and appends the host's serialisation to `out`. False on
// failure, with `out` as it was.
[[nodiscard]] bool parse_host(std::string_view input, bool is_opaque, std::string& out);

// https://url.spec.whatwg.org/#concept-domain-to-ascii (beStrict false)
// Appends the domain's ASCII form to `out`. False on failure, with `out` as
// it was. Defined in domain.cpp.
[[nodiscard]] bool parse_domain(std::string_view domain, std::string& out);

// https://url.spec.whatwg.org/#forbidden-domain-code-point
// "... a forbidden host code point, a C0 control, U+0025 (%), or U+007F
// DELETE." As a table from an ASCII byte to its ASCII lower-case form, with 0
// for a forbidden byte (NUL is forbidden itself) and for every non-ASCII
// byte, which needs the full domain parser.
struct DomainLowerOrForbidden {
  char map[256];
  constexpr DomainLowerOrForbidden() : map{} {
    for (int b = 0x21; b < 0x7f; ++b) map[b] = ascii_lower(static_cast<char>(b));
    for (char c : std::string_view("#%/:<>?@[\\]^|")) map[static_cast<unsigned char>(c)] = 0;
  }
};
inline constexpr DomainLowerOrForbidden kDomainLowerOrForbidden;

// https://url.spec.whatwg.org/#forbidden-host-code-point
// "U+0000 NULL, U+0009 TAB, U+000A LF, U+000D CR, U+0020 SPACE, U+0023 (#),
// U+002F (/), U+003A (:), U+003C (<), U+003E (>), U+003F (?), U+0040 (@),
// U+005B ([), U+005C (\), U+005D (]), U+005E (^), or U+007C (|)."
struct ForbiddenHostCodePoints {
  bool map[256];
  constexpr ForbiddenHostCodePoints() : map{} {
    for (char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17)) map[static_cast<unsigned char>(c)] = true;
  }
  constexpr bool contains(char c) const { return map[static_cast<unsigned char>(c)]; }
};
inline constexpr ForbiddenHostCodePoints kForbiddenHostCodePoints;

using Ipv6Address = std::array<std::uint16_t, 8>;

// https://url.spec.whatwg.org/#concept-ipv4-parser
std::optional<std::uint32_t> parse_ipv4(std::string_view input);
// https://url.spec.whatwg.org/#concept-ipv6-parser
std::optional<Ipv6Address> parse_ipv6(std::string_view input);
// https://url.spec.whatwg.org/#concept-ipv4-serializer, written to `out`
// (room for 15 bytes); returns the length.
inline std::size_t write_ipv4(std::uint32_t address, char* out) {
  // 3. For each i in the range 1 to 4, inclusive: prepend n % 256,
  //    serialized, to output; if i is not 4, then prepend U+002E (.) to
  //    output; set n to floor(n / 256). (Written here from the high byte.)
  std::size_t length = 0;
  for (int shift = 24; shift >= 0; shift -= 8) {
    length += write_decimal((address >> shift) & 0xff, out + length);
    if (shift != 0) out[length++] = '.';
  }
  return length;
}
// The same appended to a std::string or the parser's href writer.
template <class Out>
void serialize_ipv4(std::uint32_t address, Out& out) {
  char text[32];  // 15 at most; the room keeps the compiler from seeing an overflow
  out.append(text, write_ipv4(address, text));
}
// https://url.spec.whatwg.org/#concept-ipv6-serializer
void serialize_ipv6(const Ipv6Address& address, std::string& out);

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input);

}  // namespace trellis::url
