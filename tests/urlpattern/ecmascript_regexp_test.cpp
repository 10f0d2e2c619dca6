// ECMAScript ("v" flag) regular expressions translated for RE2: what they
// match, and which are refused, and why.

#include "trellis/url/pattern/ecmascript_regexp.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>

namespace trellis::url {
namespace {

// One full-match check: source is translated with ignoreCase set as given, then run by RE2 on
// input; matches says whether the whole input must be accepted.
struct MatchCase {
  const char* source;
  bool ignore_case;
  std::string input;
  bool matches;
};

// A translation or RE2 compile failure adds its own test failure and returns false, so a case
// expecting no match cannot pass on a pattern that never compiled, and one expecting a match fails
// twice.
bool full_match(const MatchCase& c) {
  auto translated = translate_ecmascript_regexp(c.source, c.ignore_case);
  if (!translated) {
    ADD_FAILURE() << c.source << ": " << translated.error().message;
    return false;
  }
  re2::RE2::Options options;
  // RE2 would otherwise log its own compile error; ok() below reports it together with the
  // translated pattern, which is what points to the translation.
  options.set_log_errors(false);
  const re2::RE2 regexp(translated.value().re2_pattern, options);
  if (!regexp.ok()) {
    ADD_FAILURE() << c.source << " -> " << translated.value().re2_pattern << ": "
                  << regexp.error();
    return false;
  }
  // FullMatch anchors both ends, so "a{2,3}" fails on "aaaa" although it matches its first three
  // units, and "[\\q{abc|d}x]" fails on "ab".
  return re2::RE2::FullMatch(c.input, regexp);
}

TEST(EcmascriptRegexp, MatchesAsEcmascriptDoes) {
  // Inputs are UTF-8; a string of several bytes, such as "\xF0\x9F\x98\x80", is one code point and
  // must meet one "." exactly. The input for "\\x41\\cJ\\0" is built with an explicit length of 3,
  // because its trailing NUL would otherwise end the literal early; "\\cJ" is control-J, the
  // newline.
  const MatchCase cases[] = {
      // "." is one code point other than a line terminator, unless "s" is on.
      {".", false, "é", true},
      {".", false, "\xF0\x9F\x98\x80", true},  // U+1F600
      {".", false, "\n", false},
      {".", false, "\r", false},
      {".", false, "\xE2\x80\xA8", false},  // U+2028
      {"(?s:.)", false, "\n", true},
      // \s is ECMAScript's white space and line terminators, \d and \w ASCII.
      {"\\s", false, "\v", true},
      {"\\s", false, "\xC2\xA0", true},      // U+00A0
      {"\\s", false, "\xEF\xBB\xBF", true},  // U+FEFF
      {"\\s", false, "\xE2\x80\x8B", false}, // U+200B is no white space
      {"\\d", false, "\xD9\xA3", false},     // ARABIC-INDIC DIGIT THREE
      {"\\w", false, "_", true},
      {"\\w", false, "é", false},
      // With ignoreCase, \w also takes what folds into it (U+017F, U+212A).
      {"\\w", true, "\xC5\xBF", true},
      {"\\w", true, "\xE2\x84\xAA", true},
      {"\\W", true, "\xC5\xBF", false},
      // Escapes.
      {"\\u{1F600}", false, "\xF0\x9F\x98\x80", true},
      {"\\uD83D\\uDE00", false, "\xF0\x9F\x98\x80", true},
      {"\\uD800", false, "\xED\xA0\x80", false},  // a lone surrogate matches nothing
      {"\\x41\\cJ\\0", false, std::string("A\n\0", 3), true},
      {"\\/\\.", false, "/.", true},
      {"\\.", false, "a", false},
      // "v" classes: set operations, nested classes, strings.
      {"[[a-z]--[aeiou]]", false, "b", true},
      {"[[a-z]--[aeiou]]", false, "a", false},
      {"[\\w&&\\d]", false, "5", true},
      {"[\\w&&\\d]", false, "a", false},
      {"[\\q{abc|d}x]", false, "abc", true},
      {"[\\q{abc|d}x]", false, "x", true},
      {"[\\q{abc|d}x]", false, "ab", false},
      {"[\\q{}]", false, "", true},
      {"[^[^a]]", false, "a", true},
      {"[^[^a]]", false, "b", false},
      {"[\\-\\&]", false, "&", true},
      {"[]", false, "a", false},
      {"[^]", false, "\n", true},
      // ignoreCase works on case-folded sets, also through set operations.
      {"[a-c]", true, "B", true},
      {"[^a]", true, "A", false},
      {"[\\w--k]", true, "K", false},
      {"[\\w--k]", true, "\xE2\x84\xAA", false},
      {"[\\w--k]", true, "J", true},
      {"[^[^a]]", true, "A", true},
      {"\\p{Lu}", true, "a", true},
      // Unicode properties, exactly as ECMAScript names them.
      {"\\p{L}", false, "é", true},
      {"\\p{Letter}", false, "1", false},
      {"\\p{gc=Lu}", false, "a", false},
      {"\\p{General_Category=Uppercase_Letter}", false, "A", true},
      {"\\p{Script=Greek}", false, "\xCE\xB1", true},
      {"\\p{sc=Grek}", false, "a", false},
      {"\\p{scx=Grek}", false, "\xCE\xB1", true},
      {"\\P{L}", false, "1", true},
      {"[\\P{L}]", false, "a", false},
      {"\\p{ASCII_Hex_Digit}", false, "g", false},
      {"\\p{AHex}", false, "f", true},
      {"\\p{Any}", false, "\xF0\x9F\x98\x80", true},
      {"\\p{ASCII}", false, "é", false},
      {"\\p{Assigned}", false, "a", true},
      {"\\p{RGI_Emoji_Flag_Sequence}", false, "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", true},
      {"[\\p{RGI_Emoji}--\\q{\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7}]", false,
       "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", false},
      // Quantifiers, alternatives, groups, modifiers.
      {"a{2,3}", false, "aaaa", false},
      {"a{2,}", false, "aaaaa", true},
      {"a+?b", false, "aaab", true},
      {"a|bc", false, "bc", true},
      {"(?:ab)*", false, "abab", true},
      {"(?<x>a)|(?<x>b)", false, "b", true},
      {"(?i:a)b", false, "Ab", true},
      {"(?i:a)b", false, "AB", false},
      {"(?-i:a)b", true, "aB", true},
      {"(?-i:a)b", true, "AB", false},
      {"^a$", false, "a", true},
  };
  // The message names source, input and flag, since many sources recur with several inputs.
  for (const MatchCase& c : cases) {
    EXPECT_EQ(full_match(c), c.matches) << c.source << " on \"" << c.input << "\""
                                        << (c.ignore_case ? " (ignoreCase)" : "");
  }
}

TEST(EcmascriptRegexp, OnlyPlainGroupsCapture) {
  // Four groups, but only "(a)" and "(d)" capture: the named "(?<x>b)" and the non-capturing
  // "(?:c)" do not, so capture_count is 2 and RE2's two outputs receive "a" and "d", while "b" and
  // "c" are still matched.
  auto translated = translate_ecmascript_regexp("^(a)(?<x>b)(?:c)(d)$", false);
  ASSERT_TRUE(translated);
  EXPECT_EQ(translated.value().capture_count, 2);
  const re2::RE2 regexp(translated.value().re2_pattern);
  std::string first;
  std::string second;
  EXPECT_TRUE(re2::RE2::FullMatch("abcd", regexp, &first, &second));
  EXPECT_EQ(first, "a");
  EXPECT_EQ(second, "d");
}

TEST(EcmascriptRegexp, OptionalWildcardGroupNeverTakesAnEmptyIteration) {
  // ECMAScript leaves the group of "(.*)?" undefined at the end of the text.
  auto translated = translate_ecmascript_regexp("^(.*)(.*)?$", false);
  ASSERT_TRUE(translated);
  const re2::RE2 regexp(translated.value().re2_pattern);
  re2::StringPiece groups[3];
  // Anchored at both ends over all of "ab", groups[0] takes the whole match and groups 1 and 2 the
  // two captures. The greedy first "(.*)" takes "ab", so the optional group could only repeat on
  // empty; a group that took no part has a null data pointer, which tells it apart from an empty
  // match inside the text.
  ASSERT_TRUE(regexp.Match("ab", 0, 2, re2::RE2::ANCHOR_BOTH, groups, 3));
  EXPECT_EQ(groups[1], "ab");
  EXPECT_EQ(groups[2].data(), nullptr);
}

// One refusal: the error kind expected and a text that must occur somewhere in the error's
// message.
struct ErrorCase {
  const char* source;
  UrlPatternError::Kind kind;
  const char* message;  // a part of the error's message
};

TEST(EcmascriptRegexp, RefusesWhatIsInvalidOrBeyondRe2) {
  using Kind = UrlPatternError::Kind;
  // kUnsupportedRegExp covers valid sources that RE2 cannot run: lookaround, backreferences, the
  // "m" modifier and counts above 1000; every other case is a source that is invalid under the "v"
  // flag.
  const ErrorCase cases[] = {
      {"(?=a)", Kind::kUnsupportedRegExp, "lookahead assertion"},
      {"(?!a)", Kind::kUnsupportedRegExp, "lookahead assertion"},
      {"(?<=a)b", Kind::kUnsupportedRegExp, "lookbehind assertion"},
      {"(?<!a)b", Kind::kUnsupportedRegExp, "lookbehind assertion"},
      {"(a)\\1", Kind::kUnsupportedRegExp, "backreference"},
      {"(?<x>a)\\k<x>", Kind::kUnsupportedRegExp, "backreference"},
      {"(?m:^a)", Kind::kUnsupportedRegExp, "\"m\" modifier"},
      {"a{1001}", Kind::kUnsupportedRegExp, "above 1000"},
      // A syntax error wins over an unsupported feature before it.
      {"(?=a)\\m", Kind::kInvalidRegExp, "invalid escape \"\\m\""},
      {"\\m", Kind::kInvalidRegExp, "invalid escape \"\\m\" at offset 1"},
      {"\\-", Kind::kInvalidRegExp, "invalid escape"},
      {"\\1", Kind::kInvalidRegExp, "backreference to a group that does not exist"},
      {"(?<x>a)\\k<y>", Kind::kInvalidRegExp, "unknown group name \"y\""},
      {"\\k", Kind::kInvalidRegExp, "invalid named reference"},
      {"(?<a>x)(?<a>y)", Kind::kInvalidRegExp, "duplicate capture group name \"a\""},
      {"(?<1a>x)", Kind::kInvalidRegExp, "invalid character in group name"},
      {"[a-]", Kind::kInvalidRegExp, "must be escaped in a character class"},
      {"[z-a]", Kind::kInvalidRegExp, "range out of order"},
      {"[\\d-z]", Kind::kInvalidRegExp, "must be escaped"},
      {"[a&&&b]", Kind::kInvalidRegExp, "invalid set operation"},
      {"[a--b&&c]", Kind::kInvalidRegExp, "invalid set operation"},
      {"[a-b--c]", Kind::kInvalidRegExp, "range as an operand"},
      {"[ab--c]", Kind::kInvalidRegExp, "set operation mixed with a class union"},
      {"[!!]", Kind::kInvalidRegExp, "reserved double punctuator"},
      {"[^\\q{ab}]", Kind::kInvalidRegExp, "may contain strings"},
      {"[^\\p{RGI_Emoji}]", Kind::kInvalidRegExp, "may contain strings"},
      {"\\P{RGI_Emoji}", Kind::kInvalidRegExp, "property of strings"},
      {"\\p{letter}", Kind::kInvalidRegExp, "unknown Unicode property \"letter\""},
      {"\\p{Script=Nope}", Kind::kInvalidRegExp, "unknown Unicode property"},
      {"\\p{L", Kind::kInvalidRegExp, "unterminated Unicode property"},
      {"\\p{L-u}", Kind::kInvalidRegExp, "invalid Unicode property name"},
      {"a{2,1}", Kind::kInvalidRegExp, "numbers out of order"},
      {"x{", Kind::kInvalidRegExp, "incomplete quantifier"},
      {"a**", Kind::kInvalidRegExp, "nothing to repeat"},
      {"^*", Kind::kInvalidRegExp, "nothing to repeat"},
      {"\\b+", Kind::kInvalidRegExp, "nothing to repeat"},
      {"(?=a)*", Kind::kInvalidRegExp, "nothing to repeat"},
      {"]", Kind::kInvalidRegExp, "lone \"]\""},
      {"}", Kind::kInvalidRegExp, "lone \"}\""},
      {")", Kind::kInvalidRegExp, "unmatched \")\""},
      {"(", Kind::kInvalidRegExp, "unterminated group"},
      {"[", Kind::kInvalidRegExp, "unterminated character class"},
      {"\\", Kind::kInvalidRegExp, "at end of pattern"},
      {"(?ii:a)", Kind::kInvalidRegExp, "repeated flag"},
      {"(?i-i:a)", Kind::kInvalidRegExp, "repeated flag"},
      {"(?-:a)", Kind::kInvalidRegExp, "modifiers"},
      {"(?i)a", Kind::kInvalidRegExp, "invalid group"},
      {"(?x:a)", Kind::kInvalidRegExp, "invalid group"},
      {"\\u{110000}", Kind::kInvalidRegExp, "above U+10FFFF"},
      {"\\u12", Kind::kInvalidRegExp, "invalid \\u escape"},
      {"\\xZ1", Kind::kInvalidRegExp, "invalid \\x escape"},
      {"\\c1", Kind::kInvalidRegExp, "invalid \\c escape"},
      {"\\00", Kind::kInvalidRegExp, "invalid decimal escape"},
  };
  for (const ErrorCase& c : cases) {
    auto translated = translate_ecmascript_regexp(c.source, false);
    // Stops at the first source that translates; the message then prints its RE2 pattern, and
    // value() is read only in that message, which is evaluated only when translated holds a value.
    ASSERT_FALSE(translated) << c.source << " -> " << translated.value().re2_pattern;
    EXPECT_EQ(translated.error().kind, c.kind) << c.source << ": " << translated.error().message;
    // Only a part of the message is required, so wording around it may change; the "\\m" case also
    // pins the offset it reports.
    EXPECT_NE(translated.error().message.find(c.message), std::string::npos)
        << c.source << ": " << translated.error().message;
  }
}

TEST(EcmascriptRegexp, DeepNestingIsRefusedWithoutExhaustingTheStack) {
  // Each opener is repeated 100000 times with none closed; the translator must stop on depth
  // rather than recursing once per level, and must report the depth before the unterminated group
  // or class that the end of the text would otherwise give.
  for (const char* open : {"(?:", "(", "[", "(?=", "(?i:"}) {
    std::string source;
    for (int i = 0; i < 100000; ++i) source += open;
    auto translated = translate_ecmascript_regexp(source, false);
    ASSERT_FALSE(translated) << open;
    EXPECT_NE(translated.error().message.find("nested too deeply"), std::string::npos)
        << open << ": " << translated.error().message;
  }
}

}  // namespace
}  // namespace trellis::url
