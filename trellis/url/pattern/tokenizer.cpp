#include "trellis/url/pattern/tokenizer.h"

#include <unicode/uchar.h>

#include <optional>
#include <string>

#include "trellis/base/utf8.h"

namespace trellis::url {
namespace {

// https://urlpattern.spec.whatwg.org/#tokenizer
class Tokenizer {
 public:
  Tokenizer(std::string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  Result<std::vector<Token>, UrlPatternError> run();

 private:
  // https://urlpattern.spec.whatwg.org/#get-the-next-code-point
  // 1. Set tokenizer's code point to the Unicode code point in tokenizer's
  //    input at the position indicated by tokenizer's next index.
  // 2. Increment tokenizer's next index by 1.
  void get_the_next_code_point() {
    const utf8::Step decoded = utf8::decode(input_, next_index_);
    code_point_ = decoded.code_point;
    next_index_ += decoded.length;
  }

  // https://urlpattern.spec.whatwg.org/#seek-and-get-the-next-code-point
  // 1. Set tokenizer's next index to index.
  // 2. Run get the next code point given tokenizer.
  void seek_and_get_the_next_code_point(std::size_t index) {
    next_index_ = index;
    get_the_next_code_point();
  }

  // https://urlpattern.spec.whatwg.org/#add-a-token
  // 1. Let token be a new token.
  // 2. Set token's type to type.
  // 3. Set token's index to tokenizer's index.
  // 4. Set token's value to the code point substring from value position with
  //    length value length within tokenizer's input.
  // 5. Append token to the back of tokenizer's token list.
  // 6. Set tokenizer's index to next position.
  void add_a_token(TokenType type, std::size_t next_position, std::size_t value_position,
                   std::size_t value_length) {
    token_list_.push_back(Token{type, index_, input_.substr(value_position, value_length)});
    index_ = next_position;
  }

  // https://urlpattern.spec.whatwg.org/#add-a-token-with-default-length
  // 1. Let computed length be next position − value position.
  // 2. Run add a token given tokenizer, type, next position, value position,
  //    and computed length.
  void add_a_token_with_default_length(TokenType type, std::size_t next_position,
                                       std::size_t value_position) {
    add_a_token(type, next_position, value_position, next_position - value_position);
  }

  // https://urlpattern.spec.whatwg.org/#add-a-token-with-default-position-and-length
  // 1. Run add a token with default length given tokenizer, type, tokenizer's
  //    next index, and tokenizer's index.
  void add_a_token_with_default_position_and_length(TokenType type) {
    add_a_token_with_default_length(type, next_index_, index_);
  }

  // https://urlpattern.spec.whatwg.org/#process-a-tokenizing-error
  // 1. If tokenizer's policy is "strict", then throw a TypeError.
  // 2. Assert: tokenizer's policy is "lenient".
  // 3. Run add a token with default length given tokenizer, "invalid-char",
  //    next position, and value position.
  // The first error is kept; the caller stops at it under the strict policy.
  void process_a_tokenizing_error(std::size_t next_position, std::size_t value_position,
                                  const char* reason) {
    if (policy_ == TokenizePolicy::kStrict) {
      if (!error_) {
        error_ = UrlPatternError{UrlPatternError::Kind::kInvalidPattern,
                                 std::string(reason) + " at offset " + std::to_string(index_)};
      }
      return;
    }
    add_a_token_with_default_length(TokenType::kInvalidChar, next_position, value_position);
  }

  // The "(" branch of the tokenize loop; see run().
  void tokenize_regexp();

  std::string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> token_list_;
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
  char32_t code_point_ = 0;
  std::optional<UrlPatternError> error_;
};

// https://urlpattern.spec.whatwg.org/#is-ascii
bool is_ascii(char32_t code_point) { return code_point <= 0x7F; }

// An ASCII character with no meaning to the tokenizer.
bool is_plain_ascii(char c) {
  return static_cast<unsigned char>(c) < 0x80 && !is_tokenizer_syntax(c);
}

// https://urlpattern.spec.whatwg.org/#tokenize
Result<std::vector<Token>, UrlPatternError> Tokenizer::run() {
  token_list_.reserve(input_.size() + 1);
  // 4. While tokenizer's index is less than tokenizer's input's code point length:
  while (index_ < input_.size()) {
    if (error_) return Err(std::move(*error_));
    // NOTE: an ASCII code point that none of the steps below looks for (most
    // of them) becomes a "char" token in step 9; it is taken without decoding.
    if (is_plain_ascii(input_[index_])) {
      do {
        token_list_.push_back(Token{TokenType::kChar, index_, {input_.data() + index_, 1}});
      } while (++index_ < input_.size() && is_plain_ascii(input_[index_]));
      continue;
    }
    // 1. Run seek and get the next code point given tokenizer and tokenizer's index.
    seek_and_get_the_next_code_point(index_);
    // 2. If tokenizer's code point is U+002A (*):
    //    1. Run add a token with default position and length given tokenizer and "asterisk".
    if (code_point_ == U'*') {
      add_a_token_with_default_position_and_length(TokenType::kAsterisk);
      continue;
    }
    // 3. If tokenizer's code point is U+002B (+) or U+003F (?):
    //    1. Run add a token with default position and length given tokenizer and "other-modifier".
    if (code_point_ == U'+' || code_point_ == U'?') {
      add_a_token_with_default_position_and_length(TokenType::kOtherModifier);
      continue;
    }
    // 4. If tokenizer's code point is U+005C (\):
    if (code_point_ == U'\\') {
      // 1. If tokenizer's index is equal to tokenizer's input's code point length − 1:
      //    1. Run process a tokenizing error given tokenizer, tokenizer's next
      //       index, and tokenizer's index.
      if (index_ + 1 == input_.size()) {
        process_a_tokenizing_error(next_index_, index_, "\"\\\" without a character to escape");
        continue;
      }
      // 2. Let escaped index be tokenizer's next index.
      const std::size_t escaped_index = next_index_;
      // 3. Run get the next code point given tokenizer.
      get_the_next_code_point();
      // 4. Run add a token with default length given tokenizer, "escaped-char",
      //    tokenizer's next index, and escaped index.
      add_a_token_with_default_length(TokenType::kEscapedChar, next_index_, escaped_index);
      continue;
    }
    // 5. If tokenizer's code point is U+007B ({):
    //    1. Run add a token with default position and length given tokenizer and "open".
    if (code_point_ == U'{') {
      add_a_token_with_default_position_and_length(TokenType::kOpen);
      continue;
    }
    // 6. If tokenizer's code point is U+007D (}):
    //    1. Run add a token with default position and length given tokenizer and "close".
    if (code_point_ == U'}') {
      add_a_token_with_default_position_and_length(TokenType::kClose);
      continue;
    }
    // 7. If tokenizer's code point is U+003A (:):
    if (code_point_ == U':') {
      // 1. Let name position be tokenizer's next index.
      std::size_t name_position = next_index_;
      // 2. Let name start be name position.
      const std::size_t name_start = name_position;
      // 3. While name position is less than tokenizer's input's code point length:
      while (name_position < input_.size()) {
        // 1. Run seek and get the next code point given tokenizer and name position.
        seek_and_get_the_next_code_point(name_position);
        // 2. Let first code point be true if name position equals name start
        //    and false otherwise.
        const bool first_code_point = name_position == name_start;
        // 3. Let valid code point be the result of running is a valid name
        //    code point given tokenizer's code point and first code point.
        // 4. If valid code point is false break.
        if (!is_valid_name_code_point(code_point_, first_code_point)) break;
        // 5. Set name position to tokenizer's next index.
        name_position = next_index_;
      }
      // 4. If name position is less than or equal to name start:
      //    1. Run process a tokenizing error given tokenizer, name start, and
      //       tokenizer's index.
      if (name_position <= name_start) {
        process_a_tokenizing_error(name_start, index_, "\":\" without a group name");
        continue;
      }
      // 5. Run add a token with default length given tokenizer, "name", name
      //    position, and name start.
      add_a_token_with_default_length(TokenType::kName, name_position, name_start);
      continue;
    }
    // 8. If tokenizer's code point is U+0028 (():
    if (code_point_ == U'(') {
      tokenize_regexp();
      continue;
    }
    // 9. Run add a token with default position and length given tokenizer and "char".
    add_a_token_with_default_position_and_length(TokenType::kChar);
  }
  if (error_) return Err(std::move(*error_));
  // 5. Run add a token with default length given tokenizer, "end", tokenizer's
  //    index, and tokenizer's index.
  add_a_token_with_default_length(TokenType::kEnd, index_, index_);
  // 6. Return tokenizer's token list.
  return std::move(token_list_);
}

// Step 4.8 of https://urlpattern.spec.whatwg.org/#tokenize
void Tokenizer::tokenize_regexp() {
  // 1. Let depth be 1.
  int depth = 1;
  // 2. Let regexp position be tokenizer's next index.
  std::size_t regexp_position = next_index_;
  // 3. Let regexp start be regexp position.
  const std::size_t regexp_start = regexp_position;
  // 4. Let error be false.
  bool error = false;
  // 5. While regexp position is less than tokenizer's input's code point length:
  while (regexp_position < input_.size()) {
    // 1. Run seek and get the next code point given tokenizer and regexp position.
    seek_and_get_the_next_code_point(regexp_position);
    // 2. If the result of running is ASCII given tokenizer's code point is false:
    //    1. Run process a tokenizing error given tokenizer, regexp start, and
    //       tokenizer's index.
    //    2. Set error to true.
    if (!is_ascii(code_point_)) {
      process_a_tokenizing_error(regexp_start, index_,
                                 "non-ASCII code point in a regular expression group");
      error = true;
      break;
    }
    // 3. If regexp position equals regexp start and tokenizer's code point is U+003F (?):
    //    1. Run process a tokenizing error given tokenizer, regexp start, and
    //       tokenizer's index.
    //    2. Set error to true.
    if (regexp_position == regexp_start && code_point_ == U'?') {
      process_a_tokenizing_error(regexp_start, index_,
                                 "regular expression group starting with \"?\"");
      error = true;
      break;
    }
    // 4. If tokenizer's code point is U+005C (\):
    if (code_point_ == U'\\') {
      // 1. If regexp position equals tokenizer's input's code point length − 1:
      //    1. Run process a tokenizing error given tokenizer, regexp start, and
      //       tokenizer's index.
      //    2. Set error to true.
      if (regexp_position + 1 == input_.size()) {
        process_a_tokenizing_error(regexp_start, index_,
                                   "unterminated escape in a regular expression group");
        error = true;
        break;
      }
      // 2. Run get the next code point given tokenizer.
      get_the_next_code_point();
      // 3. If the result of running is ASCII given tokenizer's code point is false:
      //    1. Run process a tokenizing error given tokenizer, regexp start, and
      //       tokenizer's index.
      //    2. Set error to true.
      if (!is_ascii(code_point_)) {
        process_a_tokenizing_error(regexp_start, index_,
                                   "non-ASCII code point in a regular expression group");
        error = true;
        break;
      }
      // 4. Set regexp position to tokenizer's next index.
      regexp_position = next_index_;
      continue;
    }
    // 5. If tokenizer's code point is U+0029 ()):
    if (code_point_ == U')') {
      // 1. Decrement depth by 1.
      // 2. If depth is 0:
      //    1. Set regexp position to tokenizer's next index.
      if (--depth == 0) {
        regexp_position = next_index_;
        break;
      }
    } else if (code_point_ == U'(') {
      // 6. Otherwise if tokenizer's code point is U+0028 (():
      // 1. Increment depth by 1.
      ++depth;
      // 2. If regexp position equals tokenizer's input's code point length − 1:
      //    1. Run process a tokenizing error given tokenizer, regexp start, and
      //       tokenizer's index.
      //    2. Set error to true.
      if (regexp_position + 1 == input_.size()) {
        process_a_tokenizing_error(regexp_start, index_,
                                   "unterminated regular expression group");
        error = true;
        break;
      }
      // 3. Let temporary position be tokenizer's next index.
      const std::size_t temporary_position = next_index_;
      // 4. Run get the next code point given tokenizer.
      get_the_next_code_point();
      // 5. If tokenizer's code point is not U+003F (?):
      //    1. Run process a tokenizing error given tokenizer, regexp start, and
      //       tokenizer's index.
      //    2. Set error to true.
      if (code_point_ != U'?') {
        process_a_tokenizing_error(
            regexp_start, index_,
            "capturing group inside a regular expression group (use \"(?:\")");
        error = true;
        break;
      }
      // 6. Set tokenizer's next index to temporary position.
      next_index_ = temporary_position;
    }
    // 7. Set regexp position to tokenizer's next index.
    regexp_position = next_index_;
  }
  // 6. If error is true continue.
  if (error) return;
  // 7. If depth is not zero:
  //    1. Run process a tokenizing error given tokenizer, regexp start, and
  //       tokenizer's index.
  if (depth != 0) {
    process_a_tokenizing_error(regexp_start, index_, "unterminated regular expression group");
    return;
  }
  // 8. Let regexp length be regexp position − regexp start − 1.
  const std::size_t regexp_length = regexp_position - regexp_start - 1;
  // 9. If regexp length is zero:
  //    1. Run process a tokenizing error given tokenizer, regexp start, and
  //       tokenizer's index.
  if (regexp_length == 0) {
    process_a_tokenizing_error(regexp_start, index_, "empty regular expression group");
    return;
  }
  // 10. Run add a token given tokenizer, "regexp", regexp position, regexp
  //     start, and regexp length.
  add_a_token(TokenType::kRegexp, regexp_position, regexp_start, regexp_length);
}

}  // namespace

Result<std::vector<Token>, UrlPatternError> tokenize(std::string_view input,
                                                     TokenizePolicy policy) {
  // 1. Let tokenizer be a new tokenizer.
  // 2. Set tokenizer's input to input.
  // 3. Set tokenizer's policy to policy.
  return Tokenizer(input, policy).run();
}

// https://urlpattern.spec.whatwg.org/#is-a-valid-name-code-point
// 1. If first is true return the result of checking if code point is contained
//    in the IdentifierStart set of code points.
// 2. Otherwise return the result of checking if code point is contained in the
//    IdentifierPart set of code points.
// (ECMAScript: IdentifierStart is ID_Start, "$" and "_"; IdentifierPart is
// ID_Continue, "$", U+200C and U+200D.)
bool is_valid_name_code_point(char32_t code_point, bool first) {
  if (code_point < 0x80) {
    const bool letter = (code_point >= U'a' && code_point <= U'z') ||
                        (code_point >= U'A' && code_point <= U'Z');
    if (letter || code_point == U'$' || code_point == U'_') return true;
    return !first && code_point >= U'0' && code_point <= U'9';
  }
  const auto c = static_cast<UChar32>(code_point);
  if (first) return u_hasBinaryProperty(c, UCHAR_ID_START);
  return code_point == 0x200C || code_point == 0x200D || u_hasBinaryProperty(c, UCHAR_ID_CONTINUE);
}

}  // namespace trellis::url
