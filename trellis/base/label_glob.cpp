#include "trellis/base/label_glob.h"

#include <algorithm>

#include "trellis/base/debug_form.h"
#include "trellis/base/utf8.h"

namespace trellis {
namespace {

using Token = LabelGlob::Token;

struct Character {
  char32_t value;
  std::size_t offset;  // byte offset in the text
};

std::vector<Character> decode(std::string_view text) {
  std::vector<Character> characters;
  characters.reserve(text.size());
  std::size_t offset = 0;
  while (offset < text.size()) {
    const utf8::Step step = utf8::decode(text, offset);
    if (step.valid) {
      characters.push_back({step.code_point, offset});
    } else {
      for (std::size_t i = offset; i < offset + step.length; ++i) {
        characters.push_back({char32_t{0x110000} + static_cast<std::uint8_t>(text[i]), i});
      }
    }
    offset += step.length;
  }
  return characters;
}

bool class_contains(const Token& token, char32_t c) {
  bool member = false;
  for (auto [low, high] : token.ranges) {
    if (c >= low && c <= high) {
      member = true;
      break;
    }
  }
  return member != token.negated;
}

// Whether label[from..] matches tokens[at..]. `memo` holds 0 unknown, 1 no,
// 2 yes per (token, position), so wildcards never make this exponential.
bool match_from(const std::vector<Token>& tokens, std::size_t at, const std::vector<char32_t>& label,
                std::size_t from, std::vector<std::uint8_t>& memo) {
  std::size_t width = label.size() + 1;
  while (at < tokens.size()) {
    const Token& token = tokens[at];
    switch (token.kind) {
      case Token::Kind::kLiteral:
        if (from == label.size() || label[from] != token.literal) return false;
        break;
      case Token::Kind::kAnyChar:
        if (from == label.size()) return false;
        break;
      case Token::Kind::kClass:
        if (from == label.size() || !class_contains(token, label[from])) return false;
        break;
      case Token::Kind::kAnyRun:
      case Token::Kind::kRecursiveRun: {
        std::uint8_t& known = memo[at * width + from];
        if (known != 0) return known == 2;
        bool found = false;
        for (std::size_t end = from; end <= label.size() && !found; ++end) {
          // "**/" stands for whole components: nothing, or a run ending in "/".
          bool allowed = !token.swallows_slash || end == from || label[end - 1] == U'/';
          found = allowed && match_from(tokens, at + 1, label, end, memo);
        }
        known = found ? 2 : 1;
        return found;
      }
    }
    ++at;
    ++from;
  }
  return from == label.size();
}

Token make_token(Token::Kind kind) {
  Token token;
  token.kind = kind;
  return token;
}

LabelGlobError error_at(std::size_t position, std::string message) { return {position, std::move(message)}; }

}  // namespace

std::string debug_form(const LabelGlobError& error) {
  return "LabelGlobError { position: " + std::to_string(error.position) + ", message: " +
         debug_form(error.message) + " }";
}

Result<LabelGlob, LabelGlobError> compile_label_glob(std::string_view pattern) {
  LabelGlob glob;
  glob.pattern_text_ = std::string(pattern);
  std::vector<Character> chars = decode(pattern);
  std::size_t i = 0;
  while (i < chars.size()) {
    char32_t c = chars[i].value;
    std::size_t offset = chars[i].offset;
    if (c == U'?') {
      glob.tokens_.push_back(make_token(Token::Kind::kAnyChar));
      ++i;
    } else if (c == U'*') {
      std::size_t run = 0;
      while (i + run < chars.size() && chars[i + run].value == U'*') ++run;
      if (run > 2) return Err(error_at(offset, "wildcards are either regular `*` or recursive `**`"));
      if (run == 1) {
        glob.tokens_.push_back(make_token(Token::Kind::kAnyRun));
        ++i;
        continue;
      }
      bool starts_component = i == 0 || chars[i - 1].value == U'/';
      bool ends_component = i + 2 == chars.size() || chars[i + 2].value == U'/';
      if (!starts_component || !ends_component) {
        return Err(error_at(offset, "recursive wildcards must form a single path component"));
      }
      Token token = make_token(Token::Kind::kRecursiveRun);
      i += 2;
      if (i < chars.size()) {  // the "/" after "**" belongs to the wildcard
        token.swallows_slash = true;
        ++i;
      }
      glob.tokens_.push_back(std::move(token));
      glob.has_recursive_wildcard_ = true;
    } else if (c == U'[') {
      Token token = make_token(Token::Kind::kClass);
      std::size_t j = i + 1;
      if (j < chars.size() && chars[j].value == U'!') {
        token.negated = true;
        ++j;
      }
      bool first = true;
      bool closed = false;
      while (j < chars.size()) {
        char32_t member = chars[j].value;
        if (member == U']' && !first) {
          closed = true;
          ++j;
          break;
        }
        first = false;
        if (j + 2 < chars.size() && chars[j + 1].value == U'-' && chars[j + 2].value != U']') {
          char32_t high = chars[j + 2].value;
          if (high < member) return Err(error_at(chars[j].offset, "character range is reversed"));
          token.ranges.emplace_back(member, high);
          j += 3;
        } else {
          token.ranges.emplace_back(member, member);
          ++j;
        }
      }
      if (!closed) return Err(error_at(offset, "unclosed character class"));
      glob.tokens_.push_back(std::move(token));
      i = j;
    } else {
      Token token = make_token(Token::Kind::kLiteral);
      token.literal = c;
      glob.tokens_.push_back(std::move(token));
      ++i;
    }
  }
  glob.is_literal_ = std::all_of(glob.tokens_.begin(), glob.tokens_.end(),
                                 [](const Token& token) { return token.kind == Token::Kind::kLiteral; });
  return glob;
}

bool LabelGlob::matches(std::string_view label) const {
  // Literal tokens stand for exactly the bytes they came from, invalid UTF-8
  // included, so a pattern without wildcards matches by comparison alone.
  if (is_literal_) return label == pattern_text_;
  std::vector<Character> decoded = decode(label);
  std::vector<char32_t> characters;
  characters.reserve(decoded.size());
  for (const Character& c : decoded) characters.push_back(c.value);
  std::vector<std::uint8_t> memo(tokens_.size() * (characters.size() + 1), 0);
  return match_from(tokens_, 0, characters, 0, memo);
}

}  // namespace trellis
