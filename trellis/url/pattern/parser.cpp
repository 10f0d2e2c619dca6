#include "trellis/url/pattern/parser.h"

#include <optional>
#include <unordered_set>

#include "trellis/url/pattern/generation.h"
#include "trellis/url/pattern/tokenizer.h"

namespace trellis::url {
namespace {

// The one-character string of an options code point, or the empty string.
std::string_view code_point_string(const char& code_point) {
  return code_point == '\0' ? std::string_view() : std::string_view(&code_point, 1);
}

UrlPatternError pattern_error(std::string message) {
  return UrlPatternError{UrlPatternError::Kind::kInvalidPattern, std::move(message)};
}

std::string_view token_description(TokenType type) {
  switch (type) {
    case TokenType::kOpen: return "\"{\"";
    case TokenType::kClose: return "\"}\"";
    case TokenType::kRegexp: return "a regular expression group";
    case TokenType::kName: return "a named group";
    case TokenType::kChar: return "a character";
    case TokenType::kEscapedChar: return "an escaped character";
    case TokenType::kOtherModifier: return "a modifier";
    case TokenType::kAsterisk: return "\"*\"";
    case TokenType::kEnd: return "the end of the pattern";
    case TokenType::kInvalidChar: return "an invalid character";
  }
  return "a token";
}

// https://urlpattern.spec.whatwg.org/#pattern-parser
class PatternParser {
 public:
  PatternParser(std::string_view input, EncodingCallback encoding_callback,
                std::string segment_wildcard_regexp)
      : input_(input),
        encoding_callback_(encoding_callback),
        segment_wildcard_regexp_(std::move(segment_wildcard_regexp)) {}

  Result<PartList, UrlPatternError> run(const Options& options);

 private:
  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-token
  // 1. Assert: parser's index is less than parser's token list size.
  // 2. Let next token be parser's token list[parser's index].
  // 3. If next token's type is not type return null.
  // 4. Increment parser's index by 1.
  // 5. Return next token.
  const Token* try_to_consume_a_token(TokenType type) {
    const Token& next_token = token_list_[index_];
    if (next_token.type != type) return nullptr;
    ++index_;
    return &next_token;
  }

  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-modifier-token
  // 1. Let token be the result of running try to consume a token given parser
  //    and "other-modifier".
  // 2. If token is not null, then return token.
  // 3. Set token to the result of running try to consume a token given parser
  //    and "asterisk".
  // 4. Return token.
  const Token* try_to_consume_a_modifier_token() {
    if (const Token* token = try_to_consume_a_token(TokenType::kOtherModifier)) return token;
    return try_to_consume_a_token(TokenType::kAsterisk);
  }

  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-regexp-or-wildcard-token
  // 1. Let token be the result of running try to consume a token given parser
  //    and "regexp".
  // 2. If name token is null and token is null, then set token to the result
  //    of running try to consume a token given parser and "asterisk".
  // 3. Return token.
  const Token* try_to_consume_a_regexp_or_wildcard_token(const Token* name_token) {
    const Token* token = try_to_consume_a_token(TokenType::kRegexp);
    if (name_token == nullptr && token == nullptr) {
      token = try_to_consume_a_token(TokenType::kAsterisk);
    }
    return token;
  }

  // https://urlpattern.spec.whatwg.org/#consume-a-required-token
  // 1. Let result be the result of running try to consume a token given parser and type.
  // 2. If result is null, then throw a TypeError.
  // 3. Return result.
  Result<void, UrlPatternError> consume_a_required_token(TokenType type) {
    if (try_to_consume_a_token(type) != nullptr) return {};
    const Token& found = token_list_[index_];
    return Err(pattern_error("expected " + std::string(token_description(type)) + " but found " +
                             std::string(token_description(found.type)) + " at offset " +
                             std::to_string(found.index)));
  }

  // https://urlpattern.spec.whatwg.org/#consume-text
  // 1. Let result be the empty string.
  // 2. While true:
  //    1. Let token be the result of running try to consume a token given
  //       parser and "char".
  //    2. If token is null, then set token to the result of running try to
  //       consume a token given parser and "escaped-char".
  //    3. If token is null, then break.
  //    4. Append token's value to the end of result.
  // 3. Return result.
  std::string consume_text() {
    std::string result;
    while (true) {
      const Token* token = try_to_consume_a_token(TokenType::kChar);
      if (token == nullptr) token = try_to_consume_a_token(TokenType::kEscapedChar);
      if (token == nullptr) break;
      result += token->value;
    }
    return result;
  }

  // https://urlpattern.spec.whatwg.org/#maybe-add-a-part-from-the-pending-fixed-value
  // 1. If parser's pending fixed value is the empty string, then return.
  // 2. Let encoded value be the result of running parser's encoding callback
  //    given parser's pending fixed value.
  // 3. Set parser's pending fixed value to the empty string.
  // 4. Let part be a new part whose type is "fixed-text", value is encoded
  //    value, and modifier is "none".
  // 5. Append part to parser's part list.
  Result<void, UrlPatternError> maybe_add_a_part_from_the_pending_fixed_value() {
    if (pending_fixed_value_.empty()) return {};
    auto encoded_value = encoding_callback_(pending_fixed_value_);
    if (!encoded_value) return Err(std::move(encoded_value).error());
    pending_fixed_value_.clear();
    Part part;
    part.type = PartType::kFixedText;
    part.value = std::move(encoded_value).value();
    part.modifier = PartModifier::kNone;
    part_list_.push_back(std::move(part));
    return {};
  }

  Result<void, UrlPatternError> add_a_part(std::string_view prefix, const Token* name_token,
                                           const Token* regexp_or_wildcard_token,
                                           std::string_view suffix, const Token* modifier_token);

  // https://urlpattern.spec.whatwg.org/#is-a-duplicate-name
  // 1. For each part of parser's part list:
  //    1. If part's name is name, then return true.
  // 2. Return false.
  // (Past a few parts the names are kept in a set, so that a pattern of many
  // groups does not take time quadratic in its length.)
  bool is_a_duplicate_name(const std::string& name) {
    constexpr std::size_t kScannedParts = 16;
    if (part_list_.size() <= kScannedParts) {
      for (const Part& part : part_list_) {
        if (part.name == name) return true;
      }
      return false;
    }
    if (names_.empty()) {
      for (const Part& part : part_list_) names_.insert(part.name);
    }
    return names_.count(name) != 0;
  }

  std::string_view input_;
  std::vector<Token> token_list_;
  EncodingCallback encoding_callback_;
  std::string segment_wildcard_regexp_;
  PartList part_list_;
  std::unordered_set<std::string> names_;  // of part_list_, once it is long
  std::string pending_fixed_value_;
  std::size_t index_ = 0;
  unsigned next_numeric_name_ = 0;
};

// https://urlpattern.spec.whatwg.org/#parse-a-pattern-string
Result<PartList, UrlPatternError> PatternParser::run(const Options& options) {
  // 2. Set parser's token list to the result of running tokenize given input and "strict".
  auto tokens = tokenize(input_, TokenizePolicy::kStrict);
  if (!tokens) return Err(std::move(tokens).error());
  token_list_ = std::move(tokens).value();
  // 3. While parser's index is less than parser's token list's size:
  while (index_ < token_list_.size()) {
    // 1. Let char token be the result of running try to consume a token given
    //    parser and "char".
    const Token* char_token = try_to_consume_a_token(TokenType::kChar);
    // 2. Let name token be the result of running try to consume a token given
    //    parser and "name".
    const Token* name_token = try_to_consume_a_token(TokenType::kName);
    // 3. Let regexp or wildcard token be the result of running try to consume
    //    a regexp or wildcard token given parser and name token.
    const Token* regexp_or_wildcard_token = try_to_consume_a_regexp_or_wildcard_token(name_token);
    // 4. If name token is not null or regexp or wildcard token is not null:
    if (name_token != nullptr || regexp_or_wildcard_token != nullptr) {
      // 1. Let prefix be the empty string.
      std::string_view prefix;
      // 2. If char token is not null then set prefix to char token's value.
      if (char_token != nullptr) prefix = char_token->value;
      // 3. If prefix is not the empty string and not options's prefix code point:
      //    1. Append prefix to the end of parser's pending fixed value.
      //    2. Set prefix to the empty string.
      if (!prefix.empty() && prefix != code_point_string(options.prefix_code_point)) {
        pending_fixed_value_ += prefix;
        prefix = {};
      }
      // 4. Run maybe add a part from the pending fixed value given parser.
      if (auto added = maybe_add_a_part_from_the_pending_fixed_value(); !added) {
        return Err(std::move(added).error());
      }
      // 5. Let modifier token be the result of running try to consume a
      //    modifier token given parser.
      const Token* modifier_token = try_to_consume_a_modifier_token();
      // 6. Run add a part given parser, prefix, name token, regexp or wildcard
      //    token, the empty string, and modifier token.
      if (auto added = add_a_part(prefix, name_token, regexp_or_wildcard_token, {}, modifier_token);
          !added) {
        return Err(std::move(added).error());
      }
      continue;
    }
    // 5. Let fixed token be char token.
    const Token* fixed_token = char_token;
    // 6. If fixed token is null, then set fixed token to the result of running
    //    try to consume a token given parser and "escaped-char".
    if (fixed_token == nullptr) fixed_token = try_to_consume_a_token(TokenType::kEscapedChar);
    // 7. If fixed token is not null:
    //    1. Append fixed token's value to parser's pending fixed value.
    if (fixed_token != nullptr) {
      pending_fixed_value_ += fixed_token->value;
      continue;
    }
    // 8. Let open token be the result of running try to consume a token given
    //    parser and "open".
    const Token* open_token = try_to_consume_a_token(TokenType::kOpen);
    // 9. If open token is not null:
    if (open_token != nullptr) {
      // 1. Set prefix be the result of running consume text given parser.
      const std::string prefix = consume_text();
      // 2. Set name token to the result of running try to consume a token
      //    given parser and "name".
      name_token = try_to_consume_a_token(TokenType::kName);
      // 3. Set regexp or wildcard token to the result of running try to
      //    consume a regexp or wildcard token given parser and name token.
      regexp_or_wildcard_token = try_to_consume_a_regexp_or_wildcard_token(name_token);
      // 4. Let suffix be the result of running consume text given parser.
      const std::string suffix = consume_text();
      // 5. Run consume a required token given parser and "close".
      if (auto closed = consume_a_required_token(TokenType::kClose); !closed) {
        return Err(std::move(closed).error());
      }
      // 6. Set modifier token to the result of running try to consume a
      //    modifier token given parser.
      const Token* modifier_token = try_to_consume_a_modifier_token();
      // 7. Run add a part given parser, prefix, name token, regexp or wildcard
      //    token, suffix, and modifier token.
      if (auto added =
              add_a_part(prefix, name_token, regexp_or_wildcard_token, suffix, modifier_token);
          !added) {
        return Err(std::move(added).error());
      }
      continue;
    }
    // 10. Run maybe add a part from the pending fixed value given parser.
    if (auto added = maybe_add_a_part_from_the_pending_fixed_value(); !added) {
      return Err(std::move(added).error());
    }
    // 11. Run consume a required token given parser and "end".
    if (auto ended = consume_a_required_token(TokenType::kEnd); !ended) {
      return Err(std::move(ended).error());
    }
  }
  // 4. Return parser's part list.
  return std::move(part_list_);
}

// https://urlpattern.spec.whatwg.org/#add-a-part
Result<void, UrlPatternError> PatternParser::add_a_part(std::string_view prefix,
                                                        const Token* name_token,
                                                        const Token* regexp_or_wildcard_token,
                                                        std::string_view suffix,
                                                        const Token* modifier_token) {
  // 1. Let modifier be "none".
  PartModifier modifier = PartModifier::kNone;
  // 2. If modifier token is not null:
  //    1. If modifier token's value is "?" then set modifier to "optional".
  //    2. Otherwise if modifier token's value is "*" then set modifier to "zero-or-more".
  //    3. Otherwise if modifier token's value is "+" then set modifier to "one-or-more".
  if (modifier_token != nullptr) {
    if (modifier_token->value == "?") {
      modifier = PartModifier::kOptional;
    } else if (modifier_token->value == "*") {
      modifier = PartModifier::kZeroOrMore;
    } else if (modifier_token->value == "+") {
      modifier = PartModifier::kOneOrMore;
    }
  }
  // 3. If name token is null and regexp or wildcard token is null and modifier is "none":
  //    1. Append prefix to the end of parser's pending fixed value.
  //    2. Return.
  if (name_token == nullptr && regexp_or_wildcard_token == nullptr &&
      modifier == PartModifier::kNone) {
    pending_fixed_value_ += prefix;
    return {};
  }
  // 4. Run maybe add a part from the pending fixed value given parser.
  if (auto added = maybe_add_a_part_from_the_pending_fixed_value(); !added) return added;
  // 5. If name token is null and regexp or wildcard token is null:
  if (name_token == nullptr && regexp_or_wildcard_token == nullptr) {
    // 1. Assert: suffix is the empty string.
    // 2. If prefix is the empty string, then return.
    if (prefix.empty()) return {};
    // 3. Let encoded value be the result of running parser's encoding callback
    //    given prefix.
    auto encoded_value = encoding_callback_(prefix);
    if (!encoded_value) return Err(std::move(encoded_value).error());
    // 4. Let part be a new part whose type is "fixed-text", value is encoded
    //    value, and modifier is modifier.
    // 5. Append part to parser's part list.
    Part part;
    part.type = PartType::kFixedText;
    part.value = std::move(encoded_value).value();
    part.modifier = modifier;
    part_list_.push_back(std::move(part));
    return {};
  }
  // 6. Let regexp value be the empty string.
  std::string regexp_value;
  // 7. If regexp or wildcard token is null, then set regexp value to parser's
  //    segment wildcard regexp.
  // 8. Otherwise if regexp or wildcard token's type is "asterisk", then set
  //    regexp value to the full wildcard regexp value.
  // 9. Otherwise set regexp value to regexp or wildcard token's value.
  if (regexp_or_wildcard_token == nullptr) {
    regexp_value = segment_wildcard_regexp_;
  } else if (regexp_or_wildcard_token->type == TokenType::kAsterisk) {
    regexp_value = kFullWildcardRegexpValue;
  } else {
    regexp_value = regexp_or_wildcard_token->value;
  }
  // 10. Let type be "regexp".
  PartType type = PartType::kRegexp;
  // 11. If regexp value is parser's segment wildcard regexp:
  //     1. Set type to "segment-wildcard".
  //     2. Set regexp value to the empty string.
  // 12. Otherwise if regexp value is the full wildcard regexp value:
  //     1. Set type to "full-wildcard".
  //     2. Set regexp value to the empty string.
  if (regexp_value == segment_wildcard_regexp_) {
    type = PartType::kSegmentWildcard;
    regexp_value.clear();
  } else if (regexp_value == kFullWildcardRegexpValue) {
    type = PartType::kFullWildcard;
    regexp_value.clear();
  }
  // 13. Let name be the empty string.
  std::string name;
  // 14. If name token is not null, then set name to name token's value.
  // 15. Otherwise if regexp or wildcard token is not null:
  //     1. Set name to parser's next numeric name, serialized.
  //     2. Increment parser's next numeric name by 1.
  if (name_token != nullptr) {
    name = name_token->value;
  } else if (regexp_or_wildcard_token != nullptr) {
    name = std::to_string(next_numeric_name_);
    ++next_numeric_name_;
  }
  // 16. If the result of running is a duplicate name given parser and name is
  //     true, then throw a TypeError.
  if (is_a_duplicate_name(name)) {
    return Err(pattern_error("duplicate group name " + quoted(name)));
  }
  // 17. Let encoded prefix be the result of running parser's encoding callback
  //     given prefix.
  auto encoded_prefix = encoding_callback_(prefix);
  if (!encoded_prefix) return Err(std::move(encoded_prefix).error());
  // 18. Let encoded suffix be the result of running parser's encoding callback
  //     given suffix.
  auto encoded_suffix = encoding_callback_(suffix);
  if (!encoded_suffix) return Err(std::move(encoded_suffix).error());
  // 19. Let part be a new part whose type is type, value is regexp value,
  //     modifier is modifier, name is name, prefix is encoded prefix, and
  //     suffix is encoded suffix.
  // 20. Append part to parser's part list.
  Part part;
  part.type = type;
  part.value = std::move(regexp_value);
  part.modifier = modifier;
  if (!names_.empty()) names_.insert(name);
  part.name = std::move(name);
  part.prefix = std::move(encoded_prefix).value();
  part.suffix = std::move(encoded_suffix).value();
  part_list_.push_back(std::move(part));
  return {};
}

// NOTE: most pattern strings are plain text with a lone "*" or two. All
// their tokens are "char" tokens but for the "asterisk"s, and the steps of
// parse a pattern string come down to this, without the token list: the text
// before each "*" is the pending fixed value, less the code point right before
// the "*" when that is options's prefix code point (it becomes the wildcard's
// prefix); each "*" is a full wildcard named by the next numeric name, with an
// empty suffix; the encoding callback sees the same texts in the same order.
// Nothing for a text with any other pattern syntax, or with "**" (whose second
// "*" is a modifier).
std::optional<Result<PartList, UrlPatternError>> parse_text_and_full_wildcards(
    std::string_view input, const Options& options, EncodingCallback encoding_callback) {
  std::size_t wildcards = 0;
  char previous = '\0';
  for (const char c : input) {
    if (is_tokenizer_syntax(c)) {
      if (c != '*' || previous == '*') return std::nullopt;
      ++wildcards;
    }
    previous = c;
  }
  PartList part_list;
  if (input.empty()) return part_list;
  part_list.reserve(2 * wildcards + 1);
  const auto add_fixed_text = [&](std::string_view pending) -> Result<void, UrlPatternError> {
    if (pending.empty()) return {};
    auto encoded_value = encoding_callback(pending);
    if (!encoded_value) return Err(std::move(encoded_value).error());
    Part& part = part_list.emplace_back();
    part.type = PartType::kFixedText;
    part.value = std::move(encoded_value).value();
    return {};
  };
  std::size_t pending_start = 0;
  unsigned next_numeric_name = 0;
  for (std::size_t i = input.find('*'); i != std::string_view::npos; i = input.find('*', i + 1)) {
    std::string_view prefix;
    std::size_t pending_end = i;
    if (i > pending_start && options.prefix_code_point != '\0' &&
        input[i - 1] == options.prefix_code_point) {
      prefix = input.substr(i - 1, 1);
      pending_end = i - 1;
    }
    if (auto added = add_fixed_text(input.substr(pending_start, pending_end - pending_start));
        !added) {
      return Err(std::move(added).error());
    }
    auto encoded_prefix = encoding_callback(prefix);
    if (!encoded_prefix) return Err(std::move(encoded_prefix).error());
    auto encoded_suffix = encoding_callback(std::string_view());
    if (!encoded_suffix) return Err(std::move(encoded_suffix).error());
    Part& part = part_list.emplace_back();
    part.type = PartType::kFullWildcard;
    part.name = std::to_string(next_numeric_name++);
    part.prefix = std::move(encoded_prefix).value();
    part.suffix = std::move(encoded_suffix).value();
    pending_start = i + 1;
  }
  if (auto added = add_fixed_text(input.substr(pending_start)); !added) {
    return Err(std::move(added).error());
  }
  return part_list;
}

}  // namespace

Result<PartList, UrlPatternError> parse_pattern_string(std::string_view input,
                                                       const Options& options,
                                                       EncodingCallback encoding_callback) {
  if (auto parsed = parse_text_and_full_wildcards(input, options, encoding_callback)) {
    return std::move(*parsed);
  }
  // 1. Let parser be a new pattern parser whose encoding callback is encoding
  //    callback and segment wildcard regexp is the result of running generate
  //    a segment wildcard regexp given options.
  PatternParser parser(input, encoding_callback, generate_a_segment_wildcard_regexp(options));
  return parser.run(options);
}

}  // namespace trellis::url
