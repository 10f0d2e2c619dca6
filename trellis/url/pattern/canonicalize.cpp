#include "trellis/url/pattern/canonicalize.h"

#include <algorithm>
#include <cstdint>

#include "trellis/base/ascii.h"
#include "trellis/base/panic.h"
#include "trellis/url/url.h"

namespace trellis::url {
namespace {

UrlPatternError component_error(std::string_view component, std::string_view value) {
  return UrlPatternError{UrlPatternError::Kind::kInvalidComponent,
                         "invalid " + std::string(component) + " " + quoted(value)};
}

// https://urlpattern.spec.whatwg.org/#create-a-dummy-url
// 1. Let dummyInput be "https://dummy.invalid/".
// 2. Return the result of running the basic URL parser on dummyInput.
// The record is parsed once; each caller changes its own copy.
Url create_a_dummy_url() {
  static const Url dummy = unwrap(parse_url("https://dummy.invalid/"));
  return dummy;
}

// The dummy URL with its scheme set to `scheme`. The port state reads the
// scheme only for its default port and whether it is special, so the empty
// scheme (which no URL text can carry) is stood in for by a scheme that is not
// special either. The host stays: a record without one keeps no port.
Url dummy_url_with_scheme(std::string_view scheme) {
  if (!is_special_scheme(scheme)) {
    static const Url not_special = unwrap(parse_url("not-special://dummy.invalid/"));
    return not_special;
  }
  return unwrap(parse_url(std::string(scheme) + "://dummy.invalid/"));
}

bool is_ascii_lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// A scheme the scheme state takes unchanged: ASCII lower-case alpha, then
// alphanumerics, "+", "-" and ".".
bool is_canonical_scheme(std::string_view value) {
  if (value.empty() || value[0] < 'a' || value[0] > 'z') return false;
  for (const char c : value) {
    if (!is_ascii_lower_or_digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Text the path state of a special URL takes unchanged: no code point it
// percent-encodes, no "\" (a separator there), no "." or "%" that could form
// a dot segment.
bool is_canonical_path_text(std::string_view value) {
  for (const char c : value) {
    if (!is_ascii_lower_or_digit(c) && !(c >= 'A' && c <= 'Z') && c != '-' && c != '_' &&
        c != '~' && c != '/') {
      return false;
    }
  }
  return true;
}

// A domain the host parser keeps as it is: ASCII lower-case letters, digits,
// "-" and "." only (so domain to ASCII is lower-casing, which changes none of
// them, and no forbidden code point occurs), no label that starts with "xn--"
// (which ToASCII would check), and a last label that starts with a letter (so
// the ends-in-a-number checker says no and no IPv4 parse follows). A trailing
// "." ends an empty last label, which that checker looks past.
bool is_canonical_domain(std::string_view value) {
  std::size_t label_start = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '.') {
      label_start = i + 1;
    } else if (!is_ascii_lower_or_digit(c) && c != '-') {
      return false;
    } else if (i == label_start && value.substr(i, 4) == "xn--") {
      return false;
    }
  }
  std::string_view last_label = value;
  if (last_label.ends_with('.')) last_label.remove_suffix(1);
  last_label = last_label.substr(last_label.rfind('.') + 1);
  return !last_label.empty() && last_label[0] >= 'a' && last_label[0] <= 'z';
}

// Text the opaque path state appends unchanged: printable ASCII that it
// neither percent-encodes (the C0 control percent-encode set) nor reads as
// the start of a query or fragment, and no space (which it may encode).
bool is_canonical_opaque_path_text(std::string_view value) {
  for (const char c : value) {
    if (c <= ' ' || c > '~' || c == '?' || c == '#') return false;
  }
  return true;
}

// The part of a "?query" or "#fragment" getter value after its sign.
std::string without_sign(std::string_view value) {
  return std::string(value.empty() ? value : value.substr(1));
}

}  // namespace

// https://urlpattern.spec.whatwg.org/#canonicalize-a-protocol
CanonicalizeResult canonicalize_a_protocol(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // NOTE: such a scheme always parses, as itself, in front of "://dummy.invalid/".
  if (is_canonical_scheme(value)) return std::string(value);
  // 2. Let parseResult be the result of running the basic URL parser given
  //    value followed by "://dummy.invalid/".
  const auto parse_result = parse_url(std::string(value) + "://dummy.invalid/");
  // 3. If parseResult is failure, then throw a TypeError.
  if (!parse_result) return Err(component_error("protocol", value));
  // 4. Return parseResult's scheme.
  return std::string(parse_result.value().scheme());
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-username
CanonicalizeResult canonicalize_a_username(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // 2. Let dummyURL be the result of creating a dummy URL.
  Url dummy_url = create_a_dummy_url();
  // 3. Set the username given dummyURL and value.
  dummy_url.set_username(value);
  // 4. Return dummyURL's username.
  return std::string(dummy_url.username());
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-password
CanonicalizeResult canonicalize_a_password(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // 2. Let dummyURL be the result of creating a dummy URL.
  Url dummy_url = create_a_dummy_url();
  // 3. Set the password given dummyURL and value.
  dummy_url.set_password(value);
  // 4. Return dummyURL's password.
  return std::string(dummy_url.password());
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-hostname
CanonicalizeResult canonicalize_a_hostname(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // NOTE: the hostname state takes such a domain whole, and the host parser
  // gives it back unchanged.
  if (is_canonical_domain(value)) return std::string(value);
  // 2. Let dummyURL be the result of creating a dummy URL.
  Url dummy_url = create_a_dummy_url();
  // 3. Let parseResult be the result of running the basic URL parser given
  //    value with dummyURL as url and hostname state as state override.
  const auto parse_result = basic_url_parse(value, dummy_url, State::kHostname);
  // 4. If parseResult is failure, then throw a TypeError.
  if (!parse_result) return Err(component_error("hostname", value));
  // 5. Return dummyURL's host, serialized, or empty string if it is null.
  if (!dummy_url.has_host()) return std::string();
  return std::string(dummy_url.hostname());
}

// https://urlpattern.spec.whatwg.org/#canonicalize-an-ipv6-hostname
CanonicalizeResult canonicalize_an_ipv6_hostname(std::string_view value) {
  // 1. Let result be the empty string.
  std::string result;
  result.reserve(value.size());
  // 2. For each code point in value interpreted as a list of code points:
  for (const char c : value) {
    // 1. If all of the following are true: code point is not an ASCII hex
    //    digit; not U+005B ([); not U+005D (]); and not U+003A (:), then
    //    throw a TypeError.
    if (!is_ascii_hex_digit(c) && c != '[' && c != ']' && c != ':') {
      return Err(component_error("IPv6 hostname", value));
    }
    // 2. Append the result of running ASCII lowercase given code point to
    //    the end of result.
    result += ascii_lower(c);
  }
  // 3. Return result.
  return result;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-port
CanonicalizeResult canonicalize_a_port(std::string_view port_value,
                                       std::optional<std::string_view> protocol_value) {
  // 1. If portValue is the empty string, return portValue.
  if (port_value.empty()) return std::string();
  // NOTE: digits alone are what the port state reads to the end: their value,
  // or null for the scheme's default port, or failure above 65535.
  if (const std::optional<std::uint32_t> port = decimal_port_value(port_value)) {
    if (*port > 65535) return Err(component_error("port", port_value));
    if (protocol_value && default_port(*protocol_value) == *port) return std::string();
    return std::to_string(*port);
  }
  // 2. Let dummyURL be the result of creating a dummy URL.
  // 3. If protocolValue was given, then set dummyURL's scheme to protocolValue.
  // 4. Otherwise, set dummyURL's scheme to the empty string.
  Url dummy_url = dummy_url_with_scheme(protocol_value.value_or(std::string_view()));
  // 5. Let parseResult be the result of running basic URL parser given
  //    portValue with dummyURL as url and port state as state override.
  const auto parse_result = basic_url_parse(port_value, dummy_url, State::kPort);
  // 6. If parseResult is failure, then throw a TypeError.
  if (!parse_result) return Err(component_error("port", port_value));
  // 7. Return dummyURL's port, serialized, or empty string if it is null.
  return std::string(dummy_url.port());
}

std::optional<std::uint32_t> decimal_port_value(std::string_view port_value) {
  if (port_value.empty()) return std::nullopt;
  std::uint32_t port = 0;
  for (const char c : port_value) {
    if (c < '0' || c > '9') return std::nullopt;
    port = std::min<std::uint32_t>(port * 10 + static_cast<std::uint32_t>(c - '0'), 65536);
  }
  return port;
}

CanonicalizeResult canonicalize_a_port_without_protocol(std::string_view port_value) {
  return canonicalize_a_port(port_value, std::nullopt);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-pathname
CanonicalizeResult canonicalize_a_pathname(std::string_view value) {
  // 1. If value is the empty string, then return value.
  if (value.empty()) return std::string();
  // NOTE: the steps give such text back unchanged.
  if (is_canonical_path_text(value)) return std::string(value);
  // 2. Let leading slash be true if the first code point in value is U+002F
  //    (/) and otherwise false.
  const bool leading_slash = value.front() == '/';
  // 3. Let modified value be "/-" if leading slash is false and otherwise the
  //    empty string.
  std::string modified_value = leading_slash ? "" : "/-";
  // 4. Append value to the end of modified value.
  modified_value += value;
  // 5. Let dummyURL be the result of creating a dummy URL.
  Url dummy_url = create_a_dummy_url();
  // 6. Empty dummyURL's path.
  // 7. Run basic URL parser given modified value with dummyURL as url and
  //    path start state as state override.
  // (These two steps are the pathname setter's, on a URL without an opaque path.)
  dummy_url.set_pathname(modified_value);
  // 8. Let result be the result of URL path serializing dummyURL.
  std::string result(dummy_url.pathname());
  // 9. If leading slash is false, then set result to the code point substring
  //    from 2 to the end of the string within result.
  if (!leading_slash) result.erase(0, std::min<std::size_t>(2, result.size()));
  // 10. Return result.
  return result;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-an-opaque-pathname
CanonicalizeResult canonicalize_an_opaque_pathname(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // NOTE: the steps give such text back unchanged.
  if (is_canonical_opaque_path_text(value)) return std::string(value);
  // 2. Let dummyURL be the result of creating a dummy URL.
  // 3. Set dummyURL's path to the empty string.
  // (The opaque path state override makes the path an empty opaque path.)
  Url dummy_url = create_a_dummy_url();
  // 4. Let parseResult be the result of running URL parsing given value with
  //    dummyURL as url and opaque path state as state override.
  const auto parse_result = basic_url_parse(value, dummy_url, State::kOpaquePath);
  // 5. If parseResult is failure, then throw a TypeError.
  if (!parse_result) return Err(component_error("opaque pathname", value));
  // 6. Return the result of URL path serializing dummyURL.
  return std::string(dummy_url.pathname());
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-search
CanonicalizeResult canonicalize_a_search(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // 2. Let dummyURL be the result of creating a dummy URL.
  // 3. Set dummyURL's query to the empty string.
  // (The query state override treats a null query as the empty one.)
  Url dummy_url = create_a_dummy_url();
  // 4. Run basic URL parser given value with dummyURL as url and query state
  //    as state override.
  if (!basic_url_parse(value, dummy_url, State::kQuery)) {
    return Err(component_error("search", value));
  }
  // 5. Return dummyURL's query.
  return without_sign(dummy_url.search());
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-hash
CanonicalizeResult canonicalize_a_hash(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // 2. Let dummyURL be the result of creating a dummy URL.
  // 3. Set dummyURL's fragment to the empty string.
  Url dummy_url = create_a_dummy_url();
  // 4. Run basic URL parser given value with dummyURL as url and fragment
  //    state as state override.
  if (!basic_url_parse(value, dummy_url, State::kFragment)) {
    return Err(component_error("hash", value));
  }
  // 5. Return dummyURL's fragment.
  return without_sign(dummy_url.hash());
}

}  // namespace trellis::url
