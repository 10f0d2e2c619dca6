// Constructor strings split into components: which components come out
// absent and which empty matters to callers that adjust the result before
// compiling it.

#include "trellis/url/pattern/constructor_string_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace trellis::url {
namespace {

// "name=value" for each present component, in the standard's order.
std::string present_components(const UrlPatternInit& init) {
  static constexpr const char* kNames[] = {"protocol", "username", "password", "hostname",
                                           "port",     "pathname", "search",   "hash"};
  std::string out;
  for (std::size_t i = 0; i < 8; ++i) {
    const auto& value = init.*kUrlPatternInitComponents[i];
    if (!value) continue;
    if (!out.empty()) out += ' ';
    out += kNames[i];
    out += '=';
    out += *value;
  }
  return out;
}

TEST(ConstructorStringParser, Components) {
  const std::pair<const char*, const char*> cases[] = {
      // A host without a port gets the empty port; later components stay absent.
      {"https://*.quillmoor.example", "protocol=https hostname=*.quillmoor.example port="},
      {"http://localhost:3000/api/*",
       "protocol=http hostname=localhost port=3000 pathname=/api/*"},
      {"trellis://localhost/api/*", "protocol=trellis hostname=localhost port= pathname=/api/*"},
      // A search after the host brings the default pathname of a special scheme.
      {"https://example.com?q", "protocol=https hostname=example.com port= pathname=/ search=q"},
      {"foo://example.com#h",
       "protocol=foo hostname=example.com port= pathname= search= hash=h"},
      {"https://u:9@example.com:8080/a?b#c",
       "protocol=https username=u password=9 hostname=example.com port=8080 pathname=/a "
       "search=b hash=c"},
      // ":p" is a named group, not a password.
      {"https://u:p@example.com", "protocol=https username=u:p hostname=example.com port="},
      // Without "//" a scheme that is not special goes straight to its path.
      {"mailto:*@example.com", "protocol=mailto hostname= port= pathname=*@example.com"},
      // ...and a named group cannot end a protocol.
      {"data:text", "pathname=data:text"},
      // Relative texts.
      {"/api/*", "pathname=/api/*"},
      {"?q", "search=q"},
      {"#h", "hash=h"},
      {"", "pathname="},
      // Pattern syntax is not taken for URL delimiters.
      {"https://{a:b@}?example.com", "protocol=https hostname={a:b@}?example.com port="},
      {"http://[\\:\\:1]:8080/", "protocol=http hostname=[\\:\\:1] port=8080 pathname=/"},
  };
  for (const auto& [input, components] : cases) {
    auto init = parse_constructor_string(input);
    ASSERT_TRUE(init) << input;
    EXPECT_EQ(present_components(init.value()), components) << input;
    EXPECT_FALSE(init.value().base_url) << input;
  }
}

TEST(ConstructorStringParser, AProtocolThatDoesNotCompileIsAnError) {
  auto init = parse_constructor_string("(caf\xC3\xA9)://x");
  ASSERT_FALSE(init);
  EXPECT_EQ(init.error().kind, UrlPatternError::Kind::kInvalidPattern);
  EXPECT_EQ(init.error().message.rfind("protocol pattern \"(caf\xC3\xA9)\": ", 0), 0u)
      << init.error().message;
}

}  // namespace
}  // namespace trellis::url
