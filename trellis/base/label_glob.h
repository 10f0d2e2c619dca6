#pragma once
// Globs over window and web-view labels.
//
// Syntax: "?" any one character, "*" any run of characters, "**" a recursive
// run (only as a whole "/"-separated component; "**/" also matches nothing),
// "[...]" a character class with ranges such as "a-z", "[!...]" its
// complement (a "]" right after "[" or "[!" is a member); every other
// character stands for itself. A label matches when the whole label matches,
// case-sensitively; "/" and a leading "." are ordinary characters.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "trellis/base/result.h"

namespace trellis {

struct LabelGlobError {
  std::size_t position;  // byte offset of the offending construct
  std::string message;
  friend bool operator==(const LabelGlobError&, const LabelGlobError&) = default;
};
std::string debug_form(const LabelGlobError& error);

class LabelGlob {
 public:
  const std::string& pattern_text() const { return pattern_text_; }
  bool has_recursive_wildcard() const { return has_recursive_wildcard_; }
  bool matches(std::string_view label) const;

  // One element of the compiled pattern. Characters are code points; a byte
  // that is not part of valid UTF-8 stands for itself as 0x110000 + byte.
  struct Token {
    enum class Kind : std::uint8_t { kLiteral, kAnyChar, kAnyRun, kRecursiveRun, kClass };
    Kind kind = Kind::kLiteral;
    bool negated = false;           // kClass: "[!...]"
    bool swallows_slash = false;    // kRecursiveRun written as "**/"
    char32_t literal = 0;           // kLiteral
    std::vector<std::pair<char32_t, char32_t>> ranges;  // kClass, inclusive
    friend bool operator==(const Token&, const Token&) = default;
  };
  const std::vector<Token>& tokens() const { return tokens_; }

 private:
  friend Result<LabelGlob, LabelGlobError> compile_label_glob(std::string_view);
  std::string pattern_text_;
  std::vector<Token> tokens_;
  bool has_recursive_wildcard_ = false;
  bool is_literal_ = true;  // no wildcard or class: a match is byte equality
};

Result<LabelGlob, LabelGlobError> compile_label_glob(std::string_view pattern);

}  // namespace trellis
