/*
 * Tests compile_label_glob and the LabelGlob it returns: matching whole labels, rejecting bad
 * patterns with a position, keeping the pattern text, staying fast on many wildcards, and agreeing
 * with a plain backtracking matcher on every small pattern and label. reference_match reads the
 * compiled tokens, so the exhaustive test compares the fast matcher against the same token list it
 * was built from.
 */
#include "trellis/base/label_glob.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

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
  // Positions point at the start of the bad construct: the "[" in "ab[" at 2, the first "*" of
  // "a**" at 1, and the range start in "[z-a]" at 1.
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
  // Backtracking takes exponential time on a near miss of this pattern, and
  // a memo of wildcard and position still cubic time on the 4 KB one.
  std::string pattern;
  // Thirty "*a" pairs against 200 a's: the miss ends in "b", which no "a" can match.
  for (int i = 0; i < 30; ++i) pattern += "*a";
  auto glob = compile_label_glob(pattern);
  ASSERT_TRUE(glob);
  EXPECT_FALSE(glob.value().matches(std::string(200, 'a') + "b"));
  EXPECT_TRUE(glob.value().matches(std::string(200, 'a')));

  std::string large;
  // The final "*b" means 2000 a's alone must fail and the same with a trailing "b" must match.
  for (int i = 0; i < 1000; ++i) large += "*a";
  auto large_glob = compile_label_glob(large + "*b");
  ASSERT_TRUE(large_glob);
  EXPECT_FALSE(large_glob.value().matches(std::string(2000, 'a')));
  EXPECT_TRUE(large_glob.value().matches(std::string(2000, 'a') + "b"));
}

// Whether label[at..] matches tokens[t..], by plain backtracking: slow, but
// too simple to be wrong.
bool reference_match(const std::vector<LabelGlob::Token>& tokens, std::size_t t, const std::u32string& label,
                     std::size_t at) {
  using Kind = LabelGlob::Token::Kind;
  // Out of tokens: a match only if the label is used up too.
  if (t == tokens.size()) return at == label.size();
  const auto& token = tokens[t];
  // A run tries every end from here to the label's end, shortest first; one that swallows slashes
  // may stop only where it took nothing or just after a "/".
  if (token.kind == Kind::kAnyRun || token.kind == Kind::kRecursiveRun) {
    for (std::size_t end = at; end <= label.size(); ++end) {
      bool allowed = !token.swallows_slash || end == at || label[end - 1] == U'/';
      if (allowed && reference_match(tokens, t + 1, label, end)) return true;
    }
    return false;
  }
  // Every other token needs exactly one character.
  if (at == label.size()) return false;
  bool one = false;
  if (token.kind == Kind::kLiteral) one = label[at] == token.literal;
  if (token.kind == Kind::kAnyChar) one = true;
  if (token.kind == Kind::kClass) {
    for (auto [low, high] : token.ranges) one = one || (label[at] >= low && label[at] <= high);
    // Any range hit sets one; comparing with negated flips it for a "[!...]" class.
    one = one != token.negated;
  }
  return one && reference_match(tokens, t + 1, label, at + 1);
}

// Every text of up to `max_length` characters from `alphabet`.
std::vector<std::string> all_texts(std::string_view alphabet, std::size_t max_length) {
  std::vector<std::string> texts{""};
  // Each pass extends only the texts of the previous length, held in begin..end, by every alphabet
  // letter: "ab/" up to 5 gives 1+3+9+27+81+243 = 364 labels.
  for (std::size_t begin = 0, length = 1; length <= max_length; ++length) {
    const std::size_t end = texts.size();
    for (std::size_t i = begin; i < end; ++i) {
      for (char c : alphabet) texts.push_back(texts[i] + c);
    }
    begin = end;
  }
  return texts;
}

TEST(LabelGlobTest, AgreesWithBacktrackingOnEverySmallPatternAndLabel) {
  // Patterns of wildcards, "/" and letters, and a few with classes; labels
  // of ASCII letters and "/", so that a label's characters are its bytes.
  std::vector<std::string> patterns = all_texts("a/*?", 5);
  for (std::string_view extra : {"[ab]*", "*[!a]/**", "**/[a-b]", "a/**/*b", "*/**", "[!/]*/?"}) {
    patterns.emplace_back(extra);
  }
  const std::vector<std::string> labels = all_texts("ab/", 5);
  std::size_t compiled = 0;
  for (const std::string& pattern : patterns) {
    auto glob = compile_label_glob(pattern);
    if (!glob) continue;  // "**" outside a whole component
    ++compiled;
    for (const std::string& label : labels) {
      // Widening byte by byte gives the real characters only because these labels are ASCII.
      const std::u32string characters(label.begin(), label.end());
      ASSERT_EQ(glob.value().matches(label), reference_match(glob.value().tokens(), 0, characters, 0))
          << pattern << " vs " << label;
    }
  }
  // Requiring more than half to compile keeps the agreement check from passing on almost nothing.
  EXPECT_GT(compiled, patterns.size() / 2);
}

TEST(LabelGlobTest, ErrorDebugForm) {
  EXPECT_EQ(debug_form(LabelGlobError{3, "unclosed character class"}),
            R"(LabelGlobError { position: 3, message: "unclosed character class" })");
}

}  // namespace
}  // namespace trellis
