#pragma once
// The lexical tokens of a pattern string (WHATWG URL Pattern Standard,
// https://urlpattern.spec.whatwg.org/#tokenizing).
//
//   tokenize("/:id(\\d+)", TokenizePolicy::kStrict)
//     -> char "/", name "id", regexp "\d+", end
//
// Token values are views into the tokenized text; offsets are in bytes of its
// UTF-8 form, which name the same places as the standard's code point indices.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "trellis/base/result.h"
#include "trellis/url/pattern/url_pattern_error.h"

namespace trellis::url {

// https://urlpattern.spec.whatwg.org/#token-type
enum class TokenType : std::uint8_t {
  kOpen,           // "{"
  kClose,          // "}"
  kRegexp,         // "(<regular expression>)", value without the parentheses
  kName,           // ":<name>", value without the colon
  kChar,           // a code point with no pattern meaning
  kEscapedChar,    // "\<char>", value without the backslash
  kOtherModifier,  // "?" or "+"
  kAsterisk,       // "*"
  kEnd,            // the end of the text
  kInvalidChar,    // a code point that is out of place (lenient policy only)
};

struct Token {
  TokenType type = TokenType::kInvalidChar;
  std::size_t index = 0;    // where the token starts in the text
  std::string_view value;   // the code points it stands for
};

// https://urlpattern.spec.whatwg.org/#tokenize-policy
enum class TokenizePolicy : std::uint8_t { kStrict, kLenient };

// https://urlpattern.spec.whatwg.org/#tokenize
// Under the strict policy a tokenizing error is an error; under the lenient
// one it becomes an "invalid-char" token. The list always ends with "end".
Result<std::vector<Token>, UrlPatternError> tokenize(std::string_view input,
                                                     TokenizePolicy policy);

// https://urlpattern.spec.whatwg.org/#is-a-valid-name-code-point
bool is_valid_name_code_point(char32_t code_point, bool first);

// Whether a byte is one of the ASCII characters that the tokenizer gives a
// meaning: "*", "+", "?", "\", "{", "}", ":" and "(". Every other code point
// is a "char" token of its own.
inline bool is_tokenizer_syntax(char c) {
  struct Table {
    bool syntax[256] = {};
    constexpr Table() {
      for (const char s : {'*', '+', '?', '\\', '{', '}', ':', '('}) {
        syntax[static_cast<unsigned char>(s)] = true;
      }
    }
  };
  static constexpr Table kTable;
  return kTable.syntax[static_cast<unsigned char>(c)];
}

}  // namespace trellis::url
