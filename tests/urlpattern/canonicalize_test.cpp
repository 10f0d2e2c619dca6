// The encoding callbacks answer some texts without the URL parser; those
// answers must be the URL parser's own, which this compares for texts inside
// and just outside the shortcuts.

#include "trellis/url/pattern/canonicalize.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "trellis/url/url.h"

namespace trellis::url {
namespace {

// What the URL parser makes of the text, as the standard's steps run it, or
// nothing where it fails.
std::optional<std::string> parser_protocol(std::string_view value) {
  // The text goes where a scheme goes in a full URL, and scheme() reads it back without the ':'.
  // The parser lowercases it and first strips tabs and newlines from the whole input, so "HTTP"
  // comes back as "http" and "a\tb" as "ab".
  auto url = parse_url(std::string(value) + "://dummy.invalid/");
  if (!url) return std::nullopt;
  return std::string(url.value().scheme());
}

std::optional<std::string> parser_port(std::string_view value,
                                       std::optional<std::string_view> protocol) {
  // Only a special scheme keeps its name, since only such a scheme has a default port that the
  // port state drops; every other scheme, or none, reads ports alike. So "80" gives "" with "http"
  // but "80" with "foo".
  const std::string scheme = protocol && is_special_scheme(*protocol) ? std::string(*protocol)
                                                                       : "not-special";
  auto url = parse_url(scheme + "://dummy.invalid/");
  if (!url) return std::nullopt;
  // With a state override the basic parser reads only the port into the parsed URL; it fails on a
  // value such as "65536", above 65535, and leading zeros drop, so "080" reads as 80.
  if (!basic_url_parse(value, url.value(), State::kPort)) return std::nullopt;
  return std::string(url.value().port());
}

std::string parser_pathname(std::string_view value) {
  auto url = parse_url("https://dummy.invalid/");
  // value must hold at least one unit, as its first is read; every listed pathname does.
  const bool leading_slash = value.front() == '/';
  // A relative text is set after "/-" so it becomes part of one absolute segment, and the two
  // added units are cut off again. E.g. ".." is set as "/-..", which is not a dot segment, so it
  // comes back as ".." instead of being resolved away.
  url.value().set_pathname((leading_slash ? "" : "/-") + std::string(value));
  std::string result(url.value().pathname());
  return leading_slash ? result : result.substr(2);
}

std::optional<std::string> parser_hostname(std::string_view value) {
  auto url = parse_url("https://dummy.invalid/");
  // On a special URL the hostname state runs the host parser with its domain and IPv4 rules, so
  // "a.0x10" fails: its last label is a number, which makes the whole text an IPv4 address that
  // "a" cannot be part of.
  if (!basic_url_parse(value, url.value(), State::kHostname)) return std::nullopt;
  return std::string(url.value().hostname());
}

std::optional<std::string> parser_opaque_pathname(std::string_view value) {
  auto url = parse_url("https://dummy.invalid/");
  if (!basic_url_parse(value, url.value(), State::kOpaquePath)) return std::nullopt;
  return std::string(url.value().pathname());
}

// A failure on either side becomes nullopt, so each comparison requires both sides to fail
// together or to give the same text.
std::optional<std::string> value_of(const CanonicalizeResult& result) {
  if (!result) return std::nullopt;
  return result.value();
}

TEST(Canonicalize, ProtocolsAsTheUrlParserHasThem) {
  for (const char* value : {"http", "https", "file", "foo", "a+b", "a-b.c", "a1", "HTTP", "Foo",
                            "1a", "+a", "a b", "a:b", "caf\xC3\xA9", "a\tb"}) {
    EXPECT_EQ(value_of(canonicalize_a_protocol(value)), parser_protocol(value)) << value;
  }
}

TEST(Canonicalize, PortsAsTheUrlParserHasThem) {
  const std::optional<std::string_view> protocols[] = {std::nullopt, "http", "https", "ws",
                                                       "foo", "file"};
  // Every value meets every protocol, since whether a port is dropped depends on the scheme.
  for (const char* value : {"0", "80", "080", "443", "8080", "65535", "65536", "65616",
                            "99999999999", "00000000000080", "8080x", "x", "8\t0", " 80", "-1"}) {
    for (const auto& protocol : protocols) {
      EXPECT_EQ(value_of(canonicalize_a_port(value, protocol)), parser_port(value, protocol))
          << value << " with " << protocol.value_or("no protocol");
    }
  }
}

TEST(Canonicalize, PathnamesAsTheUrlParserHasThem) {
  for (const char* value : {"/api", "api", "/a/b/", "/a//b", "-", "/", "~", "A_z-9", "/.",
                            "/a/./b", "/a/../b", "..", "/%2e%2E/x", "a b", "\\x", "/a\\b",
                            "/caf\xC3\xA9", "/a?b", "/a#b", "/{x}", "a\nb"}) {
    EXPECT_EQ(value_of(canonicalize_a_pathname(value)), parser_pathname(value)) << value;
  }
}

TEST(Canonicalize, OpaquePathnamesAsTheUrlParserHasThem) {
  for (const char* value : {"/api/*", "a:b", "a/b/../c", "./x", "%2e", "a%", "~!$&'()*+,;=@[]^`{|}",
                            "\\x", "a?b", "a#b", "a b", " a", "a ", "a \?", "a\tb", "a\nb",
                            "\x7F", "caf\xC3\xA9", "a\"b", "<a>"}) {
    EXPECT_EQ(value_of(canonicalize_an_opaque_pathname(value)), parser_opaque_pathname(value))
        << value;
  }
}

// Every text of up to four units: plain domains and the near misses (a label
// that starts with "xn--" or is a number, upper case, a forbidden code point).
TEST(Canonicalize, HostnamesAsTheUrlParserHasThem) {
  std::vector<std::string> values;
  std::vector<std::string> previous{""};
  // Each round appends one of the eight units to every text of the last round: 8, 64, 512 and 4096
  // texts, 4680 in all, of one to four units; the empty seed itself is never added to values.
  for (int length = 0; length < 4; ++length) {
    std::vector<std::string> next;
    for (const std::string& value : previous) {
      for (const char* unit : {"a", "1", "-", ".", "xn--", "0x", "B", "%"}) {
        next.push_back(value + unit);
      }
    }
    values.insert(values.end(), next.begin(), next.end());
    previous = std::move(next);
  }
  for (const char* value : {"www.quillmoor.example", ".quillmoor.example", "localhost", "1.2.3.4",
                            "a.0x10", "a.09", "a.b.", "a..b", "caf\xC3\xA9.com", "a:b", "a b"}) {
    values.emplace_back(value);
  }
  for (const std::string& value : values) {
    if (value.empty()) continue;
    EXPECT_EQ(value_of(canonicalize_a_hostname(value)), parser_hostname(value)) << value;
  }
}

}  // namespace
}  // namespace trellis::url
