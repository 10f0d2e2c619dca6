#include "trellis/acl/remote_url_pattern.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "context/capability.h"
#include "trellis/base/debug_form.h"
#include "trellis/url/url.h"
#include "parsed_url.h"

namespace trellis::acl {
namespace {

struct AdmitCase {
  const char* pattern;
  const char* address;
  bool admitted;
};

TEST(RemoteUrlPatternTest, CompletesAnOriginOnlyPatternToEveryPage) {
  const AdmitCase cases[] = {
      // No path, search or hash: all of them match anything.
      {"https://example.com", "https://example.com", true},
      {"https://example.com", "https://example.com/a/b?c=d#e", true},
      // "/" and empty components count as absent.
      {"https://example.com/", "https://example.com/deep/path", true},
      {"https://example.com/?", "https://example.com/?anything", true},
      {"https://example.com/#", "https://example.com/#anything", true},
      // A given path, search or hash is kept.
      {"https://example.com/api/*", "https://example.com/api/", true},
      {"https://example.com/api/*", "https://example.com/api/x/y?z#w", true},
      {"https://example.com/api/*", "https://example.com/api", false},
      {"https://example.com/api/*", "https://example.com/apix", false},
      {"https://example.com/app", "https://example.com/app", true},
      {"https://example.com/app", "https://example.com/app/x", false},
      {"https://example.com/\\?x=1", "https://example.com/?x=1", true},
      {"https://example.com/\\?x=1", "https://example.com/?x=2", false},
      {"https://example.com/*#top", "https://example.com/a#top", true},
      {"https://example.com/*#top", "https://example.com/a#bottom", false},
      // No port given: the scheme's default only. Credentials match anything.
      {"https://example.com", "https://example.com:443/", true},
      {"https://example.com", "https://example.com:8443/", false},
      {"https://example.com", "https://user:secret@example.com/", true},
      {"http://localhost:3000/api/*", "http://localhost:3000/api/v1", true},
      {"http://localhost:3000/api/*", "http://localhost/api/v1", false},
      // Standard URL Pattern matching: exact scheme and host, "*." below.
      {"https://example.com", "http://example.com/", false},
      {"https://example.com", "https://www.example.com/", false},
      {"https://*.example.com", "https://a.b.example.com/", true},
      {"https://*.example.com", "https://example.com/", false},
      {"https://*.example.com", "https://badexample.com/", false},
  };
  for (const AdmitCase& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " against " + c.address);
    auto origin = compile_url_pattern(c.pattern);
    ASSERT_TRUE(origin) << debug_form(origin.error());
    EXPECT_EQ(remote_origin_admits(origin.value(), parsed(c.address)), c.admitted);
  }
}

TEST(RemoteUrlPatternTest, KeepsTheTextAndHoldsTheOnlyReference) {
  auto origin = compile_url_pattern("https://*.quillmoor.example");
  ASSERT_TRUE(origin);
  EXPECT_EQ(origin.value().pattern_text, "https://*.quillmoor.example");
  ASSERT_NE(origin.value().compiled_pattern, nullptr);
  EXPECT_EQ(origin.value().compiled_pattern.use_count(), 1);
}

TEST(RemoteUrlPatternTest, RefusesTextsWithoutASchemeOrThatDoNotCompile) {
  for (const char* text : {"/api/*", "www.quillmoor.example", "", "*", "?x", "//host/path"}) {
    auto origin = compile_url_pattern(text);
    ASSERT_FALSE(origin) << text;
    EXPECT_EQ(origin.error().kind, RemotePatternError::Kind::kNoScheme) << text;
    EXPECT_EQ(origin.error().pattern_text, text);
    EXPECT_EQ(debug_form(origin.error()), "MissingScheme(" + trellis::debug_form(std::string_view(text)) + ")");
  }
  for (const char* text : {"https://example.com/(", "https://example.com/:", "https://exa mple.com",
                           "https://example.com:99999"}) {
    auto origin = compile_url_pattern(text);
    ASSERT_FALSE(origin) << text;
    EXPECT_EQ(origin.error().kind, RemotePatternError::Kind::kInvalidPattern) << text;
    ASSERT_TRUE(origin.error().cause.has_value()) << text;
    EXPECT_EQ(debug_form(origin.error()), url::debug_form(*origin.error().cause));
  }
}

// Which of the capability's seven patterns (numbered from 1) admit an address.
struct CapabilityCase {
  const char* address;
  std::set<int> admitted_by;
};

TEST(RemoteUrlPatternTest, TheCapabilitysPatternsAgainstAddresses) {
  const CapabilityDefinition capability = quillmoor::build_quill_capability();
  ASSERT_EQ(capability.remote_url_patterns.size(), 7u);
  std::vector<RemoteOrigin> origins;
  for (const std::string& text : capability.remote_url_patterns) {
    auto origin = compile_url_pattern(text);
    ASSERT_TRUE(origin) << text;
    origins.push_back(std::move(origin).value());
  }
  const CapabilityCase cases[] = {
      {"https://www.quillmoor.example", {3, 4}},
      {"https://www.quillmoor.example/org/index?tab=1#top", {3, 4}},
      {"https://www.quillmoor.example:443/", {3, 4}},
      {"HTTPS://WWW.QUILLMOOR.EXAMPLE/", {3, 4}},
      {"https://www.quillmoor.example/api/", {3, 4, 6}},
      {"https://www.quillmoor.example/api/boards/7?q=a#f", {3, 4, 6}},
      {"https://www.quillmoor.example/api", {3, 4}},
      {"https://www.quillmoor.example/apis/x", {3, 4}},
      {"https://www.quillmoor.example:8443/api/x", {}},
      {"http://www.quillmoor.example/api/x", {}},
      {"https://dev.quillmoor.example/board", {1, 4}},
      {"https://qa.quillmoor.example", {2, 4}},
      {"https://a.b.quillmoor.example/", {4}},
      {"https://quillmoor.example/", {}},
      {"https://evilquillmoor.example/", {}},
      {"https://www.quillmoor.example.attacker.test/", {}},
      {"trellis://localhost/api/", {5}},
      {"trellis://localhost/api/x?y#z", {5}},
      {"trellis://localhost", {}},
      {"trellis://localhost/api", {}},
      {"trellis://localhost:8080/api/x", {}},
      {"trellis://127.0.0.1/api/x", {}},
      {"http://localhost:3000/api/", {7}},
      {"http://localhost:3000/api/v1/tasks?q#f", {7}},
      {"http://localhost:3000", {}},
      {"http://localhost:3000/api", {}},
      {"http://localhost:3001/api/x", {}},
      {"http://localhost/api/x", {}},
      {"http://127.0.0.1:3000/api/x", {}},
      {"https://localhost:3000/api/x", {}},
  };
  for (const CapabilityCase& c : cases) {
    std::set<int> admitted_by;
    for (std::size_t i = 0; i < origins.size(); ++i) {
      if (remote_origin_admits(origins[i], parsed(c.address))) admitted_by.insert(int(i) + 1);
    }
    EXPECT_EQ(admitted_by, c.admitted_by) << c.address;
  }
}

}  // namespace
}  // namespace trellis::acl
