#include "trellis/base/label_glob.h"

#include <algorithm>
#include <utility>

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

bool matches_one(const Token& token, char32_t c) {
  switch (token.kind) {
    case Token::Kind::kLiteral:
      return c == token.literal;
    case Token::Kind::kAnyChar:
      return true;
    case Token::Kind::kClass:
      return class_contains(token, c);
    case Token::Kind::kAnyRun:
    case Token::Kind::kRecursiveRun:
      break;
  }
  return false;
}

// Whether the whole label matches the tokens, by dynamic programming over
// suffixes: row t says for every position p whether label[p..] matches
// tokens[t..]. Each row comes from the one after it in one pass from the
// label's end, so the work is tokens x label whatever the wildcards.
bool match_tokens(const std::vector<Token>& tokens, const std::vector<char32_t>& label) {
  const std::size_t length = label.size();
  // Row tokens.size(): only the empty suffix matches no tokens.
  std::vector<std::uint8_t> next(length + 1, 0);
  next[length] = 1;
  std::vector<std::uint8_t> row(length + 1, 0);
  for (std::size_t t = tokens.size(); t-- > 0;) {
    const Token& token = tokens[t];
    if (token.kind == Token::Kind::kRecursiveRun && token.swallows_slash) {
      // "**/" stands for whole components: nothing, or a run ending in "/".
      // `after_slash` says whether some end q > p with label[q - 1] == '/'
      // leaves a suffix that matches the rest.
      std::uint8_t after_slash = 0;
      row[length] = next[length];
      for (std::size_t p = length; p-- > 0;) {
        after_slash = after_slash || (label[p] == U'/' && next[p + 1]);
        row[p] = next[p] || after_slash;
      }
    } else if (token.kind == Token::Kind::kAnyRun || token.kind == Token::Kind::kRecursiveRun) {
      // Nothing, or one character more of the same run.
      row[length] = next[length];
      for (std::size_t p = length; p-- > 0;) row[p] = next[p] || row[p + 1];
    } else {
      row[length] = 0;
      for (std::size_t p = 0; p < length; ++p) row[p] = next[p + 1] && matches_one(token, label[p]);
    }
    std::swap(row, next);
  }
  return next[0] != 0;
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
  return match_tokens(tokens_, characters);
}

}  // namespace trellis
