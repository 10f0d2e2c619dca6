#include "trellis/url/pattern/tokenizer.h"

#include <gtest/gtest.h>

#include <string>

namespace trellis::url {
namespace {

// Tokens as "type:value" words, "type@index:value" where the index matters.
std::string describe(const std::vector<Token>& tokens) {
  std::string out;
  for (const Token& token : tokens) {
    static constexpr const char* kNames[] = {"open",  "close",   "regexp",   "name",
                                             "char",  "escaped", "modifier", "asterisk",
                                             "end",   "invalid"};
    if (!out.empty()) out += ' ';
    out += kNames[static_cast<int>(token.type)];
    out += '@';
    out += std::to_string(token.index);
    if (!token.value.empty()) {
      out += ':';
      out += token.value;
    }
  }
  return out;
}

struct TokenCase {
  const char* input;
  TokenizePolicy policy;
  const char* tokens;
};

TEST(Tokenizer, TokenSequences) {
  const TokenCase cases[] = {
      {"", TokenizePolicy::kStrict, "end@0"},
      {"/a", TokenizePolicy::kStrict, "char@0:/ char@1:a end@2"},
      {"/:id(\\d+)?", TokenizePolicy::kStrict,
       "char@0:/ name@1:id regexp@4:\\d+ modifier@9:? end@10"},
      {"{x}*+", TokenizePolicy::kStrict,
       "open@0:{ char@1:x close@2:} asterisk@3:* modifier@4:+ end@5"},
      {"\\:x", TokenizePolicy::kStrict, "escaped@0:: char@2:x end@3"},
      // Offsets are in bytes of UTF-8; a name may hold any ID_Continue code point.
      {"é:café", TokenizePolicy::kStrict, "char@0:é name@2:café end@8"},
      // A bad UTF-8 run is one code point (U+FFFD) of its maximal subpart.
      {"\xE2\x82/\xFF", TokenizePolicy::kStrict, "char@0:\xE2\x82 char@2:/ char@3:\xFF end@4"},
      // "$" and "_" may start a name; a digit may only continue one.
      {":$_1:2", TokenizePolicy::kLenient, "name@0:$_1 invalid@4:: char@5:2 end@6"},
      // Nested groups must be non-capturing; the text stays one token.
      {"((?:a)|b)", TokenizePolicy::kStrict, "regexp@0:(?:a)|b end@9"},
      {"(a\\)b)", TokenizePolicy::kStrict, "regexp@0:a\\)b end@6"},
      // Under the lenient policy errors become invalid-char tokens and
      // tokenizing goes on after them.
      {"a\\", TokenizePolicy::kLenient, "char@0:a invalid@1:\\ end@2"},
      {"(", TokenizePolicy::kLenient, "invalid@0:( end@1"},
      {"(?x)y", TokenizePolicy::kLenient,
       "invalid@0:( modifier@1:? char@2:x char@3:) char@4:y end@5"},
      {"(é)", TokenizePolicy::kLenient, "invalid@0:( char@1:é char@3:) end@4"},
  };
  for (const TokenCase& c : cases) {
    auto tokens = tokenize(c.input, c.policy);
    ASSERT_TRUE(tokens) << c.input;
    EXPECT_EQ(describe(tokens.value()), c.tokens) << c.input;
  }
}

TEST(Tokenizer, StrictPolicyErrorsNameTheProblemAndOffset) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a\\", "\"\\\" without a character to escape at offset 2"},
      {"/:/", "\":\" without a group name at offset 1"},
      {"/(é)", "non-ASCII code point in a regular expression group at offset 1"},
      {"(?x)", "regular expression group starting with \"?\" at offset 0"},
      {"(a(b))", "capturing group inside a regular expression group (use \"(?:\") at offset 0"},
      {"(a", "unterminated regular expression group at offset 0"},
      {"(a(", "unterminated regular expression group at offset 0"},
      {"(a\\", "unterminated escape in a regular expression group at offset 0"},
      {"x()", "empty regular expression group at offset 1"},
  };
  for (const auto& [input, message] : cases) {
    auto tokens = tokenize(input, TokenizePolicy::kStrict);
    ASSERT_FALSE(tokens) << input;
    EXPECT_EQ(tokens.error().kind, UrlPatternError::Kind::kInvalidPattern) << input;
    EXPECT_NE(tokens.error().message.find(message), std::string::npos)
        << input << ": " << tokens.error().message;
  }
}

TEST(Tokenizer, BytesThatAreNotUtf8AreSingleCharacters) {
  // Each bad byte stands for U+FFFD and takes one byte, so the walk ends.
  auto tokens = tokenize("a\xFF\xC3", TokenizePolicy::kStrict);
  ASSERT_TRUE(tokens);
  EXPECT_EQ(tokens.value().size(), 4u);
  EXPECT_EQ(tokens.value()[1].value, "\xFF");
  EXPECT_EQ(tokens.value()[2].value, "\xC3");
}

}  // namespace
}  // namespace trellis::url
