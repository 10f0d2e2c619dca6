// UrlPattern as callers use it: the service's patterns, the entry points for
// texts, parsed URLs and inits, exec results, errors, and malformed input.

#include "trellis/url/pattern/url_pattern.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <span>
#include <string>

#include "trellis/base/panic.h"
#include "trellis/url/url.h"

namespace trellis::url {
namespace {

UrlPattern compiled(std::string_view text) {
  auto pattern = UrlPattern::create(text);
  EXPECT_TRUE(pattern) << text << ": " << (pattern ? "" : debug_form(pattern.error()));
  return unwrap(std::move(pattern));
}

struct MatchCase {
  const char* pattern;
  const char* url;
  bool matches;
};

// Every entry point gives the same answer.
void expect_matches(std::span<const MatchCase> cases) {
  for (const MatchCase& c : cases) {
    const UrlPattern pattern = compiled(c.pattern);
    EXPECT_EQ(pattern.test(c.url), c.matches) << c.pattern << " on " << c.url;
    EXPECT_EQ(pattern.exec(c.url).has_value(), c.matches) << c.pattern << " on " << c.url;
    if (auto url = parse_url(c.url)) {
      EXPECT_EQ(pattern.test(url.value()), c.matches) << c.pattern << " on " << c.url;
      EXPECT_EQ(pattern.exec(url.value()).has_value(), c.matches) << c.pattern << " on " << c.url;
    }
  }
}

TEST(UrlPattern, ServicePatternsMatchTheirAddressesOnly) {
  const MatchCase cases[] = {
      {"https://*.quillmoor.example", "https://www.quillmoor.example/", true},
      {"https://*.quillmoor.example", "https://a.b.quillmoor.example/x?y#z", true},
      {"https://*.quillmoor.example", "https://user:pw@dev.quillmoor.example/", true},
      {"https://*.quillmoor.example", "https://WWW.Quillmoor.Example/", true},
      {"https://*.quillmoor.example", "https://www.quillmoor.example:443/", true},
      {"https://*.quillmoor.example", "https://quillmoor.example/", false},
      {"https://*.quillmoor.example", "http://www.quillmoor.example/", false},
      {"https://*.quillmoor.example", "https://www.quillmoor.example:8443/", false},
      {"https://*.quillmoor.example", "https://www.quillmoor.example.evil/", false},
      {"https://*.quillmoor.example", "https://evilquillmoor.example/", false},
      {"http://localhost:3000/api/*", "http://localhost:3000/api/", true},
      {"http://localhost:3000/api/*", "http://localhost:3000/api/v1/boards?q=1#top", true},
      {"http://localhost:3000/api/*", "http://localhost:3000/api", false},
      {"http://localhost:3000/api/*", "http://localhost:3000/", false},
      {"http://localhost:3000/api/*", "http://localhost:3001/api/", false},
      {"http://localhost:3000/api/*", "http://localhost/api/", false},
      {"http://localhost:3000/api/*", "http://127.0.0.1:3000/api/", false},
      {"http://localhost:3000/api/*", "https://localhost:3000/api/", false},
      // Dot segments are resolved before matching, also when percent-encoded.
      {"http://localhost:3000/api/*", "http://localhost:3000/api/../secret", false},
      {"http://localhost:3000/api/*", "http://localhost:3000/api/%2e%2e/secret", false},
      {"trellis://localhost/api/*", "trellis://localhost/api/x", true},
      {"trellis://localhost/api/*", "trellis://localhost/apix", false},
      // Texts that are no URL match nothing.
      {"https://*.quillmoor.example", "not a url", false},
      {"https://*.quillmoor.example", "", false},
  };
  expect_matches(cases);
}

// A port of digits is compared with the scheme's default as a number: "080"
// is http's default port, which a parsed http URL never shows.
TEST(UrlPattern, ADefaultPortIsReadAsANumber) {
  const MatchCase cases[] = {
      {R"(http://:u::p@EXAMPLE.com:080/([^\/]+))", "http://user:pass@example.com:080/abc", true},
      {R"(http://:u::p@EXAMPLE.com:080/([^\/]+))", "http://user:pass@example.com:80/x", true},
      {R"(http://:u::p@EXAMPLE.com:080/([^\/]+))", "http://user:pass@example.com/x", true},
      {R"(http://:u::p@EXAMPLE.com:080/([^\/]+))", "http://user:pass@example.com:8080/x", false},
      {R"(http://:u::p@EXAMPLE.com:080/([^\/]+))", "http://example.com/x", false},
      {"https://example.com:000000000000443/*", "https://example.com/x", true},
      {"https://example.com:000000000000443/*", "https://example.com:8443/x", false},
      // Not this scheme's default: the port stays, without its zeros.
      {"https://example.com:080/*", "https://example.com:80/x", true},
      {"https://example.com:080/*", "https://example.com/x", false},
      {"http://example.com:0/*", "http://example.com:0/x", true},
      {"http://example.com:0/*", "http://example.com/x", false},
  };
  expect_matches(cases);
  EXPECT_EQ(compiled("http://example.com:080").port(), "");
  EXPECT_EQ(compiled("https://example.com:080").port(), "80");
  // A value past 65535 is no port at all, whatever its remainder.
  EXPECT_FALSE(UrlPattern::create("http://example.com:65616"));
}

TEST(UrlPattern, ACopySharesNothingItNeedsFromTheOriginal) {
  // RE2 in the pathname; and short fixed pieces, kept inside the components.
  std::optional<UrlPattern> original = compiled("https://example.com/:id(\\d+)");
  const UrlPattern copy = *original;
  original.reset();
  EXPECT_TRUE(copy.test("https://example.com/42"));
  EXPECT_FALSE(copy.test("https://example.com/x"));

  std::optional<UrlPattern> direct = compiled("https://*.a.b/c/*");
  const UrlPattern direct_copy = *direct;
  direct.reset();
  EXPECT_TRUE(direct_copy.test("https://x.a.b/c/d"));
  EXPECT_FALSE(direct_copy.test("https://x.a.bc/c/d"));
  EXPECT_FALSE(direct_copy.test("https://x.a.b/cd"));
}

std::vector<std::string> group_texts(const UrlPatternComponentResult& result) {
  std::vector<std::string> texts;
  for (const auto& [name, value] : result.groups) {
    texts.push_back(name + "=" + (value ? *value : "undefined"));
  }
  return texts;
}

TEST(UrlPattern, ExecReportsInputsAndGroups) {
  const UrlPattern pattern = compiled("https://:sub.example.com/:a/:b?");
  auto result = pattern.exec("https://www.example.com/x?q#h");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->inputs, std::vector<UrlPatternInput>{"https://www.example.com/x?q#h"});
  EXPECT_EQ(result->hostname.input, "www.example.com");
  EXPECT_EQ(group_texts(result->hostname), std::vector<std::string>{"sub=www"});
  EXPECT_EQ(result->pathname.input, "/x");
  EXPECT_EQ(group_texts(result->pathname), (std::vector<std::string>{"a=x", "b=undefined"}));
  EXPECT_EQ(result->search.input, "q");
  EXPECT_EQ(group_texts(result->search), std::vector<std::string>{"0=q"});
  EXPECT_EQ(result->port.input, "");
  EXPECT_TRUE(result->port.groups.empty());

  // A base text follows the input; a parsed URL appears as its serialisation.
  auto relative = pattern.exec("../y", "https://www.example.com/x/z");
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative->inputs,
            (std::vector<UrlPatternInput>{"../y", "https://www.example.com/x/z"}));
  EXPECT_EQ(relative->pathname.input, "/y");
  auto url = parse_url("https://www.example.com/x");
  ASSERT_TRUE(url);
  auto parsed = pattern.exec(url.value());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->inputs, std::vector<UrlPatternInput>{"https://www.example.com/x"});

  UrlPatternInit init;
  init.protocol = "https";
  init.hostname = "www.example.com";
  init.pathname = "/x/y";
  auto from_init = pattern.exec(init);
  ASSERT_TRUE(from_init);
  EXPECT_EQ(from_init->inputs, std::vector<UrlPatternInput>{init});
  EXPECT_EQ(group_texts(from_init->pathname), (std::vector<std::string>{"a=x", "b=y"}));
}

TEST(UrlPattern, InputsThatDoNotCanonicaliseMatchNothing) {
  const UrlPattern pattern = compiled("https://*/*");
  UrlPatternInit bad_host;
  bad_host.protocol = "https";
  bad_host.hostname = "bad host";
  EXPECT_FALSE(pattern.test(bad_host));
  EXPECT_FALSE(pattern.exec(bad_host));
  UrlPatternInit bad_base;
  bad_base.pathname = "/x";
  bad_base.base_url = "no base";
  EXPECT_FALSE(pattern.test(bad_base));
  EXPECT_FALSE(pattern.test("/x", "no base"));
  EXPECT_TRUE(pattern.test("/x", "https://example.com"));
}

// The flow of a caller that completes a parsed pattern before compiling it.
TEST(UrlPattern, AParsedConstructorStringCanBeAdjustedBeforeCompiling) {
  auto init = parse_constructor_string("https://www.quillmoor.example");
  ASSERT_TRUE(init);
  EXPECT_FALSE(init.value().pathname);
  EXPECT_FALSE(init.value().search);
  init.value().pathname = "*";
  init.value().search = "*";
  init.value().hash = "*";
  auto pattern = UrlPattern::create(init.value());
  // Taking the init over, or compiling it where a shared pointer keeps it,
  // makes the same pattern.
  UrlPatternInit taken = init.value();
  auto moved = UrlPattern::create(std::move(taken));
  UrlPatternInit shared_init = init.value();
  auto shared = UrlPattern::create_shared(std::move(shared_init));
  ASSERT_TRUE(pattern && moved && shared);
  for (const UrlPattern* made : std::initializer_list<const UrlPattern*>{
           &pattern.value(), &moved.value(), shared.value().get()}) {
    EXPECT_EQ(made->protocol(), "https");
    EXPECT_EQ(made->hostname(), "www.quillmoor.example");
    EXPECT_EQ(made->port(), "");
    EXPECT_EQ(made->pathname(), "*");
    EXPECT_EQ(made->username(), "*");
    EXPECT_TRUE(made->test("https://www.quillmoor.example/board/1?x#y"));
    EXPECT_FALSE(made->test("https://www.quillmoor.example:8443/"));
  }
}

TEST(UrlPattern, IgnoreCaseCoversPathnameSearchAndHashOnly) {
  UrlPatternOptions options;
  options.ignore_case = true;
  UrlPatternInit init;
  init.username = "bob";
  init.pathname = "/Boards/*";
  init.search = "View=*";
  auto pattern = UrlPattern::create(init, options);
  ASSERT_TRUE(pattern);
  EXPECT_TRUE(pattern.value().test("https://bob@example.com/boards/1?view=all"));
  EXPECT_FALSE(pattern.value().test("https://BOB@example.com/boards/1?view=all"));
}

TEST(UrlPattern, HasRegexpGroups) {
  EXPECT_FALSE(compiled("https://*.example.com/:id/*").has_regexp_groups());
  EXPECT_TRUE(compiled("https://example.com/:id(\\d+)").has_regexp_groups());
  EXPECT_TRUE(compiled("(https?)://example.com").has_regexp_groups());
}

struct ErrorCase {
  const char* pattern;
  std::optional<const char*> base_url;
  const char* debug_text;
};

TEST(UrlPattern, ErrorsSayWhatAndWhere) {
  const ErrorCase cases[] = {
      {"/api/*", std::nullopt,
       "UrlPatternError(InvalidArguments, \"pattern \\\"/api/*\\\" names no protocol and has no "
       "base URL\")"},
      {"/api/*", "not a url",
       "UrlPatternError(InvalidBaseUrl, \"invalid base URL \\\"not a url\\\"\")"},
      {"https://exa mple.com", std::nullopt,
       "UrlPatternError(InvalidComponent, \"hostname pattern \\\"exa mple.com\\\": invalid "
       "hostname \\\"exa mple.com\\\"\")"},
      {"https://example.com:99999", std::nullopt,
       "UrlPatternError(InvalidComponent, \"port pattern \\\"99999\\\": invalid port "
       "\\\"99999\\\"\")"},
      {"https://example.com/:id/:id", std::nullopt,
       "UrlPatternError(InvalidPattern, \"pathname pattern \\\"/:id/:id\\\": duplicate group "
       "name \\\"id\\\"\")"},
      {"https://example.com/:id(\\d+", std::nullopt,
       "UrlPatternError(InvalidPattern, \"pathname pattern \\\"/:id(\\\\d+\\\": unterminated "
       "regular expression group at offset 4\")"},
      {"https://example.com/(\\m)", std::nullopt,
       "UrlPatternError(InvalidRegExp, \"pathname pattern \\\"/(\\\\m)\\\": invalid regular "
       "expression: invalid escape \\\"\\\\m\\\" at offset 8 of \\\"^(?:\\\\/(\\\\m))$\\\"\")"},
      {"https://example.com/((?=x)x)", std::nullopt,
       "UrlPatternError(UnsupportedRegExp, \"pathname pattern \\\"/((?=x)x)\\\": unsupported "
       "regular expression: lookahead assertion in \\\"^(?:\\\\/((?=x)x))$\\\" (RE2 has no "
       "such feature)\")"},
  };
  for (const ErrorCase& c : cases) {
    auto pattern = c.base_url ? UrlPattern::create(c.pattern, std::string_view(*c.base_url))
                              : UrlPattern::create(c.pattern);
    ASSERT_FALSE(pattern) << c.pattern;
    EXPECT_EQ(debug_form(pattern.error()), c.debug_text);
    // The same through the init, compiled into a shared pattern.
    if (auto init = parse_constructor_string(c.pattern);
        !c.base_url && init && init.value().protocol) {
      auto shared = UrlPattern::create_shared(std::move(init).value());
      ASSERT_FALSE(shared) << c.pattern;
      EXPECT_EQ(debug_form(shared.error()), c.debug_text);
    }
  }
}

// Hostile patterns and inputs end in an answer: no crash, no stack
// exhaustion, no time that grows faster than the input.
TEST(UrlPattern, MalformedAndHugeInputsEndInAnAnswer) {
  const auto repeated = [](std::string_view unit, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += unit;
    return text;
  };
  const std::string patterns[] = {
      "https://example.com/" + repeated("(", 100000),
      "https://example.com/" + repeated("{", 100000),
      "https://example.com/" + repeated("}", 100000),
      "https://example.com/" + repeated(":a", 50000),
      "https://example.com/" + repeated("*", 100000),
      "https://example.com/" + repeated("\\", 100001),
      "https://example.com/(" + repeated("(?:", 50000) + "a" + repeated(")", 50000) + ")",
      "https://example.com/([" + repeated("[", 50000) + "])",
      "https://" + repeated("[", 50000) + "/",
      repeated("a", 100000) + "://x",
      repeated("{a:", 30000),
      "https://example.com/" + repeated("{:a", 30000) + repeated("}", 30000),
  };
  for (const std::string& text : patterns) {
    auto pattern = UrlPattern::create(text);
    if (pattern) (void)pattern.value().test("https://example.com/a");
  }
  // Nested repetition that makes a backtracking matcher take exponential time.
  const UrlPattern nested = compiled("https://example.com/:a((?:a*)*)b");
  EXPECT_FALSE(nested.test("https://example.com/" + repeated("a", 100000)));
  const UrlPattern wildcards = compiled("https://*.*.*.example.com/*/*/*x");
  EXPECT_FALSE(wildcards.test("https://" + repeated("a.", 20000) + "example.com/" +
                              repeated("a/", 100000)));
  EXPECT_TRUE(wildcards.test("https://" + repeated("a.", 20000) + "example.com/" +
                             repeated("a/", 100000) + "x"));
}

}  // namespace
}  // namespace trellis::url
