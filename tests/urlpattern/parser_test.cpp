// Part lists and what is generated from them: the regular expression (in the
// standard's ECMAScript form) and the normalised pattern string.

#include "trellis/url/pattern/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trellis/url/pattern/generation.h"

namespace trellis::url {
namespace {

Result<std::string, UrlPatternError> unchanged(std::string_view input) {
  return std::string(input);
}

Result<std::string, UrlPatternError> refuse_x(std::string_view input) {
  if (input.find('x') != std::string_view::npos) {
    return Err(UrlPatternError{UrlPatternError::Kind::kInvalidComponent, "no x"});
  }
  return std::string(input);
}

struct GenerationCase {
  const char* pattern;
  Options options;
  const char* regular_expression;
  const char* names;  // comma-separated
  const char* pattern_string;
};

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ",") + name;
  return out;
}

// One case per form of the generation algorithms.
TEST(PatternGeneration, RegularExpressionsNamesAndPatternStrings) {
  const GenerationCase cases[] = {
      {"/a.b", kPathnameOptions, "^\\/a\\.b$", "", "/a.b"},
      {"{a}?", kDefaultOptions, "^(?:a)?$", "", "{a}?"},
      {"*", kDefaultOptions, "^(.*)$", "0", "*"},
      {":id", kDefaultOptions, "^([^]+?)$", "id", ":id"},
      {":id", kHostnameOptions, "^([^\\.]+?)$", "id", ":id"},
      {"/:id?", kPathnameOptions, "^(?:\\/([^\\/]+?))?$", "id", "/:id?"},
      {"(\\d+)+", kDefaultOptions, "^((?:\\d+)+)$", "0", "(\\d+)+"},
      {"/:id*", kPathnameOptions,
       "^(?:\\/((?:[^\\/]+?)(?:\\/(?:[^\\/]+?))*))?$", "id", "/:id*"},
      {"{a:id.b}+", kDefaultOptions, "^(?:a((?:[^]+?)(?:\\.ba(?:[^]+?))*)\\.b)$", "id",
       "{a:id.b}+"},
      // A name followed by text that could continue it needs grouping.
      {"{:a}b", kDefaultOptions, "^([^]+?)b$", "a", "{:a}b"},
      // "*" after a group keeps its explicit "(.*)" form.
      {":a*", kDefaultOptions, "^((?:[^]+?)*)$", "a", ":a*"},
      {":a(.*)", kDefaultOptions, "^(.*)$", "a", ":a(.*)"},
      {":a{}(.*)", kDefaultOptions, "^([^]+?)(.*)$", "a,0", "{:a}(.*)"},
      // Escaped characters are fixed text; the pattern string escapes them again.
      {"\\*\\:", kDefaultOptions, "^\\*:$", "", "\\*\\:"},
  };
  for (const GenerationCase& c : cases) {
    auto parts = parse_pattern_string(c.pattern, c.options, unchanged);
    ASSERT_TRUE(parts) << c.pattern;
    const auto generated = generate_a_regular_expression_and_name_list(parts.value(), c.options);
    EXPECT_EQ(generated.regular_expression, c.regular_expression) << c.pattern;
    EXPECT_EQ(joined(generated.name_list), c.names) << c.pattern;
    EXPECT_EQ(generate_a_pattern_string(parts.value(), c.options), c.pattern_string) << c.pattern;
  }
}

TEST(PatternParser, Errors) {
  const std::pair<const char*, const char*> cases[] = {
      {"/:id/:id", "duplicate group name \"id\""},
      {"{a", "expected \"}\" but found the end of the pattern at offset 2"},
      {"a}", "expected the end of the pattern but found \"}\" at offset 1"},
      {"{:a:b}", "expected \"}\" but found a named group at offset 3"},
      {"??", "expected the end of the pattern but found a modifier at offset 0"},
  };
  for (const auto& [pattern, message] : cases) {
    auto parts = parse_pattern_string(pattern, kPathnameOptions, unchanged);
    ASSERT_FALSE(parts) << pattern;
    EXPECT_EQ(parts.error().kind, UrlPatternError::Kind::kInvalidPattern);
    EXPECT_NE(parts.error().message.find(message), std::string::npos) << parts.error().message;
  }
}

TEST(PatternParser, EncodingCallbackErrorsReachTheCaller) {
  // Fixed text, prefixes and suffixes all go through the callback.
  for (const char* pattern : {"/x", "{x:id}", "{:id x}", "{x}?"}) {
    auto parts = parse_pattern_string(pattern, kDefaultOptions, refuse_x);
    ASSERT_FALSE(parts) << pattern;
    EXPECT_EQ(parts.error().kind, UrlPatternError::Kind::kInvalidComponent) << pattern;
  }
}

// Every call of the callback below, in order.
std::vector<std::string>& callback_log() {
  static std::vector<std::string> log;
  return log;
}

// Refuses "x"; marks everything else, the empty text too, so that a prefix or
// suffix left out of the callback, or sent twice, shows in the parts.
Result<std::string, UrlPatternError> logged_and_marked(std::string_view input) {
  callback_log().emplace_back(input);
  if (input.find('x') != std::string_view::npos) {
    return Err(UrlPatternError{UrlPatternError::Kind::kInvalidComponent, "no x"});
  }
  std::string marked(1, '<');
  marked.append(input).push_back('>');
  return marked;
}

// The parts as text, for readable failures.
std::string shown(const PartList& parts) {
  std::string out;
  for (const Part& part : parts) {
    out += "[type " + std::to_string(static_cast<int>(part.type)) + " modifier " +
           std::to_string(static_cast<int>(part.modifier)) + " value \"" + part.value +
           "\" name \"" + part.name + "\" prefix \"" + part.prefix + "\" suffix \"" +
           part.suffix + "\"]";
  }
  return out;
}

struct LoggedParse {
  std::string parts;
  std::string error;
  std::vector<std::string> calls;
};

LoggedParse logged_parse(std::string_view pattern, const Options& options) {
  callback_log().clear();
  auto parsed = parse_pattern_string(pattern, options, logged_and_marked);
  LoggedParse out;
  if (parsed) {
    out.parts = shown(parsed.value());
  } else {
    out.error = parsed.error().message;
  }
  out.calls = std::move(callback_log());
  return out;
}

// Text with lone "*" is parsed without a token list. An empty "{}" at the end
// changes nothing in the standard's steps but takes the token path, so the
// two must agree in parts, errors and callback calls.
TEST(PatternParser, TextAndWildcardsParseAsThroughTheTokens) {
  std::vector<std::string> texts{""};
  std::vector<std::string> previous{""};
  for (int length = 0; length < 5; ++length) {
    std::vector<std::string> next;
    for (const std::string& text : previous) {
      for (const char* unit : {"a", "/", ".", "*", "x", "\xC3\xA9"}) next.push_back(text + unit);
    }
    texts.insert(texts.end(), next.begin(), next.end());
    previous = std::move(next);
  }
  for (const Options& options : {kDefaultOptions, kHostnameOptions, kPathnameOptions}) {
    for (const std::string& text : texts) {
      const LoggedParse direct = logged_parse(text, options);
      const LoggedParse tokens = logged_parse(text + "{}", options);
      ASSERT_EQ(direct.parts, tokens.parts) << text;
      ASSERT_EQ(direct.error, tokens.error) << text;
      ASSERT_EQ(direct.calls, tokens.calls) << text;
    }
  }
}

}  // namespace
}  // namespace trellis::url
