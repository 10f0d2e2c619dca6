// Components: the direct matcher (fixed text and "*") against RE2 on the
// same patterns, and the special-scheme test of protocol components.

#include "trellis/url/pattern/component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trellis/url/pattern/canonicalize.h"

namespace trellis::url {
namespace {

Result<std::string, UrlPatternError> unchanged(std::string_view input) {
  return std::string(input);
}

// Every text of up to `length` units from `alphabet`.
std::vector<std::string> all_texts(const std::vector<std::string>& alphabet, int length) {
  std::vector<std::string> texts{""};
  std::vector<std::string> previous{""};
  for (int i = 0; i < length; ++i) {
    std::vector<std::string> next;
    for (const std::string& text : previous) {
      for (const std::string& unit : alphabet) next.push_back(text + unit);
    }
    texts.insert(texts.end(), next.begin(), next.end());
    previous = std::move(next);
  }
  return texts;
}

std::string shown(const std::optional<Component::Groups>& groups) {
  if (!groups) return "no match";
  std::string out = "match";
  for (const auto& group : *groups) {
    out += group ? " \"" + std::string(*group) + "\"" : std::string(" undefined");
  }
  return out;
}

struct DifferentialCase {
  const char* pattern;
  Options options;
};

TEST(Component, DirectMatcherAgreesWithRe2) {
  const DifferentialCase cases[] = {
      {"", kDefaultOptions},        {"*", kDefaultOptions},       {"ab", kDefaultOptions},
      {"*a", kDefaultOptions},      {"a*", kDefaultOptions},      {"a*b", kDefaultOptions},
      {"*a*", kDefaultOptions},     {"a*a*a", kDefaultOptions},   {"*{}*", kDefaultOptions},
      {"{a*b}.*", kDefaultOptions}, {"*/*", kPathnameOptions},    {"/a/*", kPathnameOptions},
      {"/*/a/*", kPathnameOptions}, {"*.a", kHostnameOptions},
      // Named wildcards, and pieces that the pattern string writes escaped.
      {":x(.*)", kDefaultOptions},  {"*/:y(.*)", kPathnameOptions},
      {"a\\*b*", kDefaultOptions}, {"*\\{a", kDefaultOptions}, {"\\*", kDefaultOptions},
      {"a)b", kDefaultOptions},
  };
  // Line terminators end a "*"; U+2028 is one of them and three bytes long.
  const auto inputs = all_texts({"a", "b", "/", ".", "\n", "\xE2\x80\xA8", "é"}, 4);
  for (const DifferentialCase& c : cases) {
    auto direct = Component::compile(c.pattern, unchanged, c.options);
    auto regexp = Component::compile(c.pattern, unchanged, c.options, Component::Engine::kRegexp);
    ASSERT_TRUE(direct && regexp) << c.pattern;
    ASSERT_TRUE(direct.value().matches_directly()) << c.pattern;
    ASSERT_FALSE(regexp.value().matches_directly()) << c.pattern;
    EXPECT_EQ(direct.value().group_name_list(), regexp.value().group_name_list()) << c.pattern;
    EXPECT_EQ(direct.value().pattern_string(), regexp.value().pattern_string()) << c.pattern;
    // A copy matches on its own (the short texts it keeps live inside it).
    const Component copied = direct.value();
    for (const std::string& input : inputs) {
      ASSERT_EQ(copied.test(input), regexp.value().test(input))
          << c.pattern << " on \"" << input << "\"";
      ASSERT_EQ(shown(copied.exec(input)), shown(regexp.value().exec(input)))
          << c.pattern << " on \"" << input << "\"";
    }
  }
}

TEST(Component, WhatTheDirectMatcherLeavesToRe2) {
  const DifferentialCase cases[] = {
      {"a\nb*", kDefaultOptions},      // fixed text holding a line terminator
      {"{a}?*", kDefaultOptions},      // a modifier
      {"*?", kDefaultOptions},         // a modifier on the wildcard
      {":id", kDefaultOptions},        // a segment wildcard
      {"(a|b)", kDefaultOptions},      // a custom regular expression
      {"/*", Options{'/', '/', true}}, // ignoreCase with fixed text
  };
  for (const DifferentialCase& c : cases) {
    auto component = Component::compile(c.pattern, unchanged, c.options);
    ASSERT_TRUE(component) << c.pattern;
    EXPECT_FALSE(component.value().matches_directly()) << c.pattern;
  }
  auto wildcard = Component::compile("*", unchanged, Options{'/', '/', true});
  ASSERT_TRUE(wildcard);
  EXPECT_TRUE(wildcard.value().matches_directly());
}

TEST(Component, ProtocolComponentMatchesASpecialScheme) {
  const std::pair<const char*, bool> cases[] = {
      {"https", true}, {"http{s}?", true}, {"*", true},     {"(wss?)", true},
      {"foo", false},  {"(htt)", false},   {"ht*x", false}, {"", false},
  };
  for (const auto& [pattern, special] : cases) {
    auto component = Component::compile(pattern, canonicalize_a_protocol, kDefaultOptions);
    ASSERT_TRUE(component) << pattern;
    EXPECT_EQ(protocol_component_matches_a_special_scheme(component.value()), special) << pattern;
  }
}

}  // namespace
}  // namespace trellis::url
