#include "trellis/base/label_glob.h"

#include <gtest/gtest.h>

#include <string>

namespace trellis {
namespace {

TEST(LabelGlobTest, MatchesWholeLabelsCaseSensitively) {
  struct Case {
    std::string_view pattern;
    std::string_view label;
    bool matches;
  };
  const Case cases[] = {
      {"main", "main", true},     {"main", "Main", false},   {"main", "main2", false},
      {"main", "mai", false},     {"main", "", false},       {"main", " main", false},
      {"", "", true},             {"", "a", false},
      {"?", "a", true},           {"?", "", false},          {"?", "ab", false},
      {"?", "\xc3\xa9", true},    // one character, two bytes
      {"*", "", true},            {"*", "any/thing.x", true},
      {"win-*", "win-1", true},   {"win-*", "win-", true},   {"win-*", "win", false},
      {"*-log", "a-b-log", true}, {"a*b*c", "abc", true},    {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
      {"[abc]", "b", true},       {"[abc]", "d", false},     {"[a-c]x", "bx", true},
      {"[!a-c]", "d", true},      {"[!a-c]", "b", false},    {"[]]", "]", true},
      {"[!]]", "a", true},        {"[!]]", "]", false},      {"[a-]", "-", true},
      {"[?*]", "*", true},        {"[?*]", "a", false},
      {".hidden", ".hidden", true}, {"*", ".hidden", true},  // a leading dot is ordinary
      {"a/*", "a/b/c", true},     // "/" is ordinary
      {"**", "a/b", true},        {"a/**/b", "a/b", true},   {"a/**/b", "a/x/y/b", true},
      {"a/**/b", "a/xb", false},  {"a/**", "a/", true},
  };
  for (const Case& c : cases) {
    auto glob = compile_label_glob(c.pattern);
    ASSERT_TRUE(glob) << c.pattern << ": " << debug_form(glob.error());
    EXPECT_EQ(glob.value().matches(c.label), c.matches) << c.pattern << " vs " << c.label;
  }
}

TEST(LabelGlobTest, RejectsMalformedPatternsWithPosition) {
  struct Case {
    std::string_view pattern;
    std::size_t position;
    std::string_view message;
  };
  const Case cases[] = {
      {"[abc", 0, "unclosed character class"},
      {"ab[", 2, "unclosed character class"},
      {"[]", 0, "unclosed character class"},
      {"[!", 0, "unclosed character class"},
      {"a**", 1, "recursive wildcards must form a single path component"},
      {"**a", 0, "recursive wildcards must form a single path component"},
      {"a/**b", 2, "recursive wildcards must form a single path component"},
      {"***", 0, "wildcards are either regular `*` or recursive `**`"},
      {"[z-a]", 1, "character range is reversed"},
  };
  for (const Case& c : cases) {
    auto glob = compile_label_glob(c.pattern);
    ASSERT_FALSE(glob) << c.pattern;
    EXPECT_EQ(glob.error().position, c.position) << c.pattern;
    EXPECT_EQ(glob.error().message, c.message) << c.pattern;
  }
}

TEST(LabelGlobTest, KeepsPatternTextAndRecursiveFlag) {
  auto plain = compile_label_glob("main");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain.value().pattern_text(), "main");
  EXPECT_FALSE(plain.value().has_recursive_wildcard());
  auto recursive = compile_label_glob("a/**");
  ASSERT_TRUE(recursive);
  EXPECT_TRUE(recursive.value().has_recursive_wildcard());
}

TEST(LabelGlobTest, ManyWildcardsStayFast) {
  // Without memoisation this pattern takes exponential time on a near miss.
  std::string pattern;
  for (int i = 0; i < 30; ++i) pattern += "*a";
  auto glob = compile_label_glob(pattern);
  ASSERT_TRUE(glob);
  EXPECT_FALSE(glob.value().matches(std::string(200, 'a') + "b"));
  EXPECT_TRUE(glob.value().matches(std::string(200, 'a')));
}

TEST(LabelGlobTest, ErrorDebugForm) {
  EXPECT_EQ(debug_form(LabelGlobError{3, "unclosed character class"}),
            R"(LabelGlobError { position: 3, message: "unclosed character class" })");
}

}  // namespace
}  // namespace trellis
