#pragma once
// The encoding callbacks of the WHATWG URL Pattern Standard
// (https://urlpattern.spec.whatwg.org/#canon-encoding-callbacks): each runs a
// fixed-text piece of a pattern, or a component of a URL being matched,
// through the URL parser, so that a pattern compares with what the parser
// makes of an address. A text the URL parser rejects is an error.
//
//   canonicalize_a_hostname("EXAMPLE.com") -> "example.com"
//   canonicalize_a_port("8080", "http")   -> "8080";  ("80", "http") -> ""

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "trellis/base/result.h"
#include "trellis/url/pattern/url_pattern_error.h"

namespace trellis::url {

using CanonicalizeResult = Result<std::string, UrlPatternError>;

CanonicalizeResult canonicalize_a_protocol(std::string_view value);
CanonicalizeResult canonicalize_a_username(std::string_view value);
CanonicalizeResult canonicalize_a_password(std::string_view value);
CanonicalizeResult canonicalize_a_hostname(std::string_view value);
CanonicalizeResult canonicalize_an_ipv6_hostname(std::string_view value);
CanonicalizeResult canonicalize_a_port(std::string_view port_value,
                                       std::optional<std::string_view> protocol_value);
// The port callback as patterns use it: with no protocol.
CanonicalizeResult canonicalize_a_port_without_protocol(std::string_view port_value);
// The number a port text of ASCII digits alone names, as the URL parser's port
// state reads it (leading zeros count for nothing), with any value above
// 65535 as 65536; none for any other text, the empty one included.
std::optional<std::uint32_t> decimal_port_value(std::string_view port_value);
CanonicalizeResult canonicalize_a_pathname(std::string_view value);
CanonicalizeResult canonicalize_an_opaque_pathname(std::string_view value);
CanonicalizeResult canonicalize_a_search(std::string_view value);
CanonicalizeResult canonicalize_a_hash(std::string_view value);

}  // namespace trellis::url
