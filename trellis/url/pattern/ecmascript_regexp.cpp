/*
 * Translates ECMAScript regular expression source, in the syntax of the "v" flag, into an RE2
 * pattern plus the number of groups that still capture in it. translate_ecmascript_regexp builds
 * one Translator, whose recursive-descent parse_* methods consume source_ by advancing pos_ and
 * append RE2 text to a single output string as they go. Character classes are first collected as
 * ClassSet values, case-folded under ignoreCase so that set operations act on what is compared,
 * and are then written by append_class or append_class_set. The first syntax error halts parsing
 * through fail. A feature RE2 lacks is only noted, and run reports it after the whole source has
 * parsed and its backreferences have been checked.
 */
#include "trellis/url/pattern/ecmascript_regexp.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <vector>

#include "trellis/base/ascii.h"
#include "trellis/base/utf8.h"
#include "trellis/url/pattern/code_point_set.h"
#include "trellis/url/pattern/tokenizer.h"
#include "trellis/url/pattern/unicode_property.h"

namespace trellis::url {
namespace {

using Kind = UrlPatternError::Kind;

// RE2 accepts a class of every code point and its negation: the only way to
// write "any character" and "no character" that does not depend on flags.
constexpr std::string_view kMatchAnything = "[\\x{0}-\\x{10FFFF}]";
constexpr std::string_view kMatchNothing = "[^\\x{0}-\\x{10FFFF}]";
// ECMAScript's "." without the "s" flag: anything but a line terminator.
constexpr std::string_view kDotWithoutDotAll = "[^\\x{A}\\x{D}\\x{2028}\\x{2029}]";

// Deeper nesting than this is refused rather than risking the stack; RE2
// refuses deeper nesting than 1000 anyway.
constexpr int kMaxNesting = 256;
// RE2's limit for counted repetition.
constexpr unsigned kMaxRepetition = 1000;

// ECMAScript's SyntaxCharacter: the characters an identity escape may name outside a class,
// besides "/".
bool is_syntax_character(char32_t c) {
  return c == U'^' || c == U'$' || c == U'\\' || c == U'.' || c == U'*' || c == U'+' ||
         c == U'?' || c == U'(' || c == U')' || c == U'[' || c == U']' || c == U'{' ||
         c == U'}' || c == U'|';
}

// ClassSetSyntaxCharacter: inside a class, a bare one of these is refused by
// parse_class_set_character and must be escaped.
bool is_class_set_syntax_character(char32_t c) {
  return c == U'(' || c == U')' || c == U'[' || c == U']' || c == U'{' || c == U'}' ||
         c == U'/' || c == U'-' || c == U'\\' || c == U'|';
}

// The characters that may not appear doubled in a "v" class ("&&", "!!", ...).
bool is_class_set_reserved_double_punctuator_character(char32_t c) {
  return c == U'&' || c == U'!' || c == U'#' || c == U'$' || c == U'%' || c == U'*' ||
         c == U'+' || c == U',' || c == U'.' || c == U':' || c == U';' || c == U'<' ||
         c == U'=' || c == U'>' || c == U'?' || c == U'@' || c == U'^' || c == U'`' ||
         c == U'~';
}

// ClassSetReservedPunctuator: inside a class these may also be escaped, and
// parse_character_escape(true) accepts them for that.
bool is_class_set_reserved_punctuator(char32_t c) {
  return c == U'&' || c == U'-' || c == U'!' || c == U'#' || c == U'%' || c == U',' ||
         c == U':' || c == U';' || c == U'<' || c == U'=' || c == U'>' || c == U'@' ||
         c == U'`' || c == U'~';
}

bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// ICU's default simple folding maps each code point on its own, for example 'A' to 'a', so a
// folded string keeps its length and add_string can still tell single code points from strings.
char32_t simple_case_folding(char32_t c) {
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

void append_hex_escape(std::string& out, char32_t c) {
  // The longest output is "\x{10FFFF}", ten characters plus the terminator, so 16 bytes always
  // suffice.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\x{%X}", static_cast<unsigned>(c));
  out += buffer;
}

// One code point as an RE2 literal. A lone surrogate cannot occur in UTF-8
// text, so it matches nothing.
void append_literal(std::string& out, char32_t c) {
  // Only ASCII letters and digits are copied bare. Every other code point, RE2 metacharacters
  // included, becomes "\x{...}", so no source character can change the meaning of the output; for
  // example U+2028 is written as "\x{2028}".
  if (is_surrogate(c)) {
    out += kMatchNothing;
  } else if ((c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z')) {
    out += static_cast<char>(c);
  } else {
    append_hex_escape(out, c);
  }
}

void append_class(std::string& out, const CodePointSet& set, bool negated) {
  // Surrogates cannot occur in UTF-8 text, so they are removed. If nothing remains, a negated
  // class matches everything and a plain one matches nothing, since RE2 has no way to write an
  // empty bracket.
  const CodePointSet encodable = set.subtracted(CodePointSet::range(0xD800, 0xDFFF));
  if (encodable.empty()) {
    out += negated ? kMatchAnything : kMatchNothing;
    return;
  }
  out += negated ? "[^" : "[";
  // Each stored range becomes "first-last" in hex, or a single escape when it holds one code
  // point, for example {0x30..0x39} becomes "[\x{30}-\x{39}]".
  for (const auto& [first, last] : encodable.ranges()) {
    append_hex_escape(out, first);
    if (last != first) {
      out += '-';
      append_hex_escape(out, last);
    }
  }
  out += ']';
}

// A "v" class: its code points, the strings of \q{...} and properties of
// strings (every string of length other than 1), and the static
// "MayContainStrings" of its syntax.
struct ClassSet {
  CodePointSet code_points;
  std::set<std::u32string> strings;
  bool may_contain_strings = false;
};

// Strings longest first, then the single code points, the empty string last:
// the order in which ECMAScript tries a class's members.
void append_class_set(std::string& out, const ClassSet& set, bool negated) {
  // Without strings the class is an ordinary RE2 bracket. The negated flag is honoured only on
  // this path, because parse_bracketed_class refuses a negated class that may contain strings.
  if (set.strings.empty()) {
    append_class(out, set.code_points, negated);
    return;
  }
  std::vector<std::u32string> strings(set.strings.begin(), set.strings.end());
  // The stable sort keeps the std::set order (lexicographic by code point) among strings of equal
  // length. For example strings {"", "ab", "xyz"} with code points a-c give
  // "(?:xyz|ab|[\x{61}-\x{63}]|)".
  std::stable_sort(strings.begin(), strings.end(),
                   [](const auto& a, const auto& b) { return a.size() > b.size(); });
  std::vector<std::string> alternatives;
  bool has_empty = false;
  for (const std::u32string& text : strings) {
    if (text.empty()) {
      has_empty = true;
      continue;
    }
    std::string alternative;
    for (const char32_t c : text) append_literal(alternative, c);
    alternatives.push_back(std::move(alternative));
  }
  if (!set.code_points.empty()) {
    std::string alternative;
    append_class(alternative, set.code_points, false);
    alternatives.push_back(std::move(alternative));
  }
  // The empty alternative goes last, so that it is tried only after every non-empty member has
  // failed.
  if (has_empty) alternatives.emplace_back();
  out += "(?:";
  for (std::size_t i = 0; i < alternatives.size(); ++i) {
    if (i > 0) out += '|';
    out += alternatives[i];
  }
  out += ')';
}

// The sets are returned unnegated; callers complement them for 'D', 'S' and 'W'. The default
// branch serves 'w' and 'W'.
CodePointSet class_escape_set(char escape) {
  switch (escape) {
    case 'd':
    case 'D':
      return CodePointSet::range(U'0', U'9');
    case 's':
    case 'S':
      // WhiteSpace and LineTerminator of ECMAScript.
      return CodePointSet::from_ranges({{0x09, 0x0D}, {0x20, 0x20}, {0xA0, 0xA0},
                                        {0x1680, 0x1680}, {0x2000, 0x200A}, {0x2028, 0x2029},
                                        {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
                                        {0xFEFF, 0xFEFF}});
    default:
      return CodePointSet::from_ranges({{U'0', U'9'}, {U'A', U'Z'}, {U'_', U'_'}, {U'a', U'z'}});
  }
}

// The flags in effect at the current position. parse_modifiers_group changes them for the length
// of its group and then restores them.
struct Flags {
  bool ignore_case = false;
  bool dot_all = false;
  bool multiline = false;
};

struct NamedGroup {
  std::string name;
  // One entry per enclosing disjunction, from the root inward: that disjunction's id and the index
  // of the alternative being parsed.
  std::vector<std::pair<int, int>> alternative_path;  // (disjunction, alternative) from the root
};

// Whether two places lie in different alternatives of one disjunction, so that
// groups there never both take part in a match (ECMAScript then allows one name
// twice).
bool in_different_alternatives(const std::vector<std::pair<int, int>>& a,
                               const std::vector<std::pair<int, int>>& b) {
  // The first differing entry decides the case. For "(?<a>x)|(?<a>y)" the paths are [(0,0)] and
  // [(0,1)]: same disjunction, different alternatives, so the answer is true. The answer is false
  // when one path is a prefix of the other (nesting) or when the first difference lies in two
  // distinct disjunctions, as in "(?:(?<a>x)|y)(?:(?<a>z)|w)".
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i]) return a[i].first == b[i].first;
  }
  return false;
}

// Single-use: every counter, list and error accumulates across one run, so each translation needs
// a fresh Translator.
class Translator {
 public:
  Translator(std::string_view source, bool ignore_case) : source_(source) {
    flags_.ignore_case = ignore_case;
  }

  Result<TranslatedRegExp, UrlPatternError> run();

 private:
  // Scoped depth counter shared by groups, lookarounds and bracketed classes. The depth is raised
  // on construction and lowered on every return path, and too_deep is tested after the increment.
  class NestingGuard {
   public:
    explicit NestingGuard(Translator& translator) : translator_(translator) {
      ++translator_.nesting_;
    }
    ~NestingGuard() { --translator_.nesting_; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    bool too_deep() const { return translator_.nesting_ > kMaxNesting; }

   private:
    Translator& translator_;
  };

  bool at_end() const { return pos_ >= source_.size(); }
  // Yields '\0' past the end. Where a NUL byte could really occur in the source, callers also test
  // at_end.
  char peek(std::size_t ahead = 0) const {
    return pos_ + ahead < source_.size() ? source_[pos_ + ahead] : '\0';
  }
  bool lookahead(std::string_view text) const { return source_.substr(pos_).starts_with(text); }
  char32_t take_code_point() {
    // Decodes one UTF-8 code point at pos_ and advances by its byte length, so pos_ always stays
    // on a code point boundary.
    const utf8::Step decoded = utf8::decode(source_, pos_);
    pos_ += decoded.length;
    return decoded.code_point;
  }

  bool fail(std::string_view reason) {
    // Only the first error is kept, and its offset is the byte position at the time it was raised.
    // Returning false lets callers write "return fail(...)".
    if (!error_) {
      error_ = UrlPatternError{Kind::kInvalidRegExp,
                               "invalid regular expression: " + std::string(reason) +
                                   " at offset " + std::to_string(pos_) + " of " +
                                   quoted(source_)};
    }
    return false;
  }
  bool fail_limit(std::string_view reason) {
    // Used for the nesting limits. These are reported as unsupported rather than invalid, with no
    // offset.
    if (!error_) {
      error_ = UrlPatternError{Kind::kUnsupportedRegExp,
                               "unsupported regular expression: " + std::string(reason) +
                                   " in " + quoted(source_)};
    }
    return false;
  }
  // RE2 cannot do this; parsing goes on, so that a later syntax error is
  // reported as such.
  void unsupported(std::string_view feature) {
    // Only the first such feature is named in the final error.
    if (!unsupported_) unsupported_ = std::string(feature);
  }

  bool expect_group_end(std::string& out) {
    // Closes a group, lookaround or modifier group after its disjunction, which stops at ")", "|"
    // or the end.
    if (peek() != ')' || at_end()) return fail("unterminated group");
    ++pos_;
    out += ')';
    return true;
  }

  bool parse_disjunction(std::string& out);
  bool parse_alternative(std::string& out);
  bool parse_term(std::string& out);
  bool parse_atom(std::string& out);
  bool parse_quantifier(std::string& out);
  bool parse_group(std::string& out);
  bool parse_modifiers_group(std::string& out);
  bool parse_atom_escape(std::string& out);
  std::optional<char32_t> parse_character_escape(bool in_class);
  std::optional<char32_t> parse_unicode_escape();
  std::optional<std::string> parse_group_name();
  std::optional<UnicodePropertySet> parse_property_body();

  bool parse_class_atom(std::string& out);
  struct BracketedClass {
    ClassSet set;
    bool negated;
  };
  std::optional<BracketedClass> parse_bracketed_class();
  std::optional<ClassSet> parse_class_contents();
  bool parse_class_operand(ClassSet& operand, bool allow_range, bool& is_range);
  bool parse_nested_class(ClassSet& operand);
  bool parse_class_string_disjunction(ClassSet& operand);
  std::optional<char32_t> parse_class_set_character();

  // Under ignoreCase every class is kept in case-folded form, so that set
  // operations and complements work on what ECMAScript compares.
  CodePointSet fold(const CodePointSet& set) const {
    return flags_.ignore_case ? set.case_folded() : set;
  }
  std::u32string fold(std::u32string text) const {
    if (flags_.ignore_case) {
      for (char32_t& c : text) c = simple_case_folding(c);
    }
    return text;
  }
  // Under ignoreCase the complement is taken within the set of folded code points. Complementing
  // over all code points would admit unfolded forms that the folded operand already stands for.
  CodePointSet complement(const CodePointSet& folded) const {
    return flags_.ignore_case ? CodePointSet::case_folded_universe().subtracted(folded)
                              : folded.complemented();
  }
  void add_string(ClassSet& set, std::u32string text) const {
    text = fold(std::move(text));
    // A one-code-point string joins code_points, so strings only ever holds lengths other than 1,
    // empty included.
    if (text.size() == 1) {
      set.code_points.add(text[0], text[0]);
    } else {
      set.strings.insert(std::move(text));
    }
  }

  std::string_view source_;
  std::size_t pos_ = 0;
  Flags flags_;
  int nesting_ = 0;
  // This is the count backreference numbers are checked against: both plain and named groups.
  int capture_count_ = 0;        // every capturing group, as ECMAScript numbers them
  // The count reported as TranslatedRegExp::capture_count; it includes only unnamed groups.
  int plain_capture_count_ = 0;  // the ones that stay capturing in RE2
  // Every disjunction receives a new id, including those inside discarded lookarounds, so ids are
  // unique within one run.
  int next_disjunction_id_ = 0;
  std::vector<std::pair<int, int>> alternative_path_;
  std::vector<NamedGroup> named_groups_;
  std::vector<std::string> named_references_;
  unsigned largest_numbered_reference_ = 0;
  std::optional<std::string> unsupported_;
  std::optional<UrlPatternError> error_;
  // Where the "*" of a just-written capturing group "(.*)" lies in the output.
  std::optional<std::size_t> optional_empty_capture_star_;
};

Result<TranslatedRegExp, UrlPatternError> Translator::run() {
  TranslatedRegExp result;
  std::string& out = result.re2_pattern;
  // The outermost ignoreCase flag becomes a leading RE2 flag. Modifier groups switch it locally.
  if (flags_.ignore_case) out += "(?i)";
  // parse_disjunction stops at an unmatched ")", leaving input unread, which is reported here.
  if (parse_disjunction(out) && !at_end()) fail("unmatched \")\"");
  if (error_) return Err(std::move(*error_));
  // Backreferences may point forward, so they are checked at the end.
  if (largest_numbered_reference_ > static_cast<unsigned>(capture_count_)) {
    fail("backreference to a group that does not exist");
    return Err(std::move(*error_));
  }
  for (const std::string& name : named_references_) {
    const bool known = std::any_of(named_groups_.begin(), named_groups_.end(),
                                   [&](const NamedGroup& group) { return group.name == name; });
    if (!known) {
      fail("backreference to an unknown group name " + quoted(name));
      return Err(std::move(*error_));
    }
  }
  // This is checked only after syntax and references, so a pattern that is both invalid and
  // unsupported is reported as invalid.
  if (unsupported_) {
    return Err(UrlPatternError{Kind::kUnsupportedRegExp,
                               "unsupported regular expression: " + *unsupported_ + " in " +
                                   quoted(source_) + " (RE2 has no such feature)"});
  }
  result.capture_count = plain_capture_count_;
  return result;
}

// Disjunction :: Alternative ( "|" Alternative )*
bool Translator::parse_disjunction(std::string& out) {
  // Opens a new path entry for this disjunction, starting at alternative 0. Each "|" raises the
  // index, and the entry is popped on return so that sibling groups see the enclosing path.
  alternative_path_.emplace_back(next_disjunction_id_++, 0);
  bool ok = parse_alternative(out);
  while (ok && !at_end() && peek() == '|') {
    ++pos_;
    out += '|';
    ++alternative_path_.back().second;
    ok = parse_alternative(out);
  }
  alternative_path_.pop_back();
  return ok;
}

// Alternative :: Term*
bool Translator::parse_alternative(std::string& out) {
  // ")" and "|" end an alternative here and are left for the enclosing disjunction or group to
  // consume.
  while (!at_end() && peek() != '|' && peek() != ')') {
    if (!parse_term(out)) return false;
  }
  return true;
}

bool is_quantifier_start(char c) { return c == '*' || c == '+' || c == '?' || c == '{'; }

// Term :: Assertion | Atom Quantifier?
// With the "u" and "v" flags no assertion takes a quantifier.
bool Translator::parse_term(std::string& out) {
  const char c = peek();
  // Anchors are copied as is, but under an "m" modifier their meaning differs, so that case is
  // only noted as unsupported.
  if (c == '^' || c == '$') {
    ++pos_;
    if (flags_.multiline) unsupported("\"^\" or \"$\" under the \"m\" modifier");
    out += c;
    if (is_quantifier_start(peek()) && !at_end()) return fail("nothing to repeat");
    return true;
  }
  // Word-boundary assertions map directly onto RE2's "\b" and "\B".
  if (c == '\\' && (peek(1) == 'b' || peek(1) == 'B')) {
    out += '\\';
    out += peek(1);
    pos_ += 2;
    if (is_quantifier_start(peek()) && !at_end()) return fail("nothing to repeat");
    return true;
  }
  // Lookarounds are parsed only to check their syntax and record their names and groups. Their
  // output is thrown away, because the pattern is refused as unsupported in any case.
  if (lookahead("(?=") || lookahead("(?!") || lookahead("(?<=") || lookahead("(?<!")) {
    // For "(?<=" and "(?<!" the third character is "<", which tells them apart from "(?=" and
    // "(?!".
    const bool behind = peek(2) == '<';
    pos_ += behind ? 4 : 3;
    unsupported(behind ? "lookbehind assertion" : "lookahead assertion");
    NestingGuard guard(*this);
    if (guard.too_deep()) return fail_limit("groups nested too deeply");
    std::string discarded;
    if (!parse_disjunction(discarded) || !expect_group_end(discarded)) return false;
    if (is_quantifier_start(peek()) && !at_end()) return fail("nothing to repeat");
    return true;
  }
  if (!parse_atom(out)) return false;
  return parse_quantifier(out);
}

bool Translator::parse_atom(std::string& out) {
  // Cleared first, so any atom other than a plain capture "(.*)" leaves parse_quantifier without a
  // star to rewrite.
  optional_empty_capture_star_ = std::nullopt;
  switch (peek()) {
    case '.':
      ++pos_;
      out += flags_.dot_all ? kMatchAnything : kDotWithoutDotAll;
      return true;
    case '(': {
      const bool plain_capture = peek(1) != '?';
      const bool ok = parse_group(out);
      // Only an unnamed group may set the star. A named or non-capturing group whose body ends in
      // such a group must not pass that position on.
      if (!plain_capture) optional_empty_capture_star_ = std::nullopt;
      return ok;
    }
    case '[':
      return parse_class_atom(out);
    case '\\':
      return parse_atom_escape(out);
    case '*':
    case '+':
    case '?':
    case '{':
      // A quantifier in atom position has nothing to repeat. With the "u" and "v" flags, lone "}"
      // and "]" are errors too.
      return fail("nothing to repeat");
    case '}':
      return fail("lone \"}\"");
    case ']':
      return fail("lone \"]\"");
    default:
      // ")" and "|" never reach here, because parse_alternative stops at them.
      append_literal(out, take_code_point());
      return true;
  }
}

// Quantifier :: ("*" | "+" | "?" | "{" n "}" | "{" n ",}" | "{" n "," m "}") "?"?
bool Translator::parse_quantifier(std::string& out) {
  // At the end of the source there is no quantifier, and the atom stands alone.
  if (at_end()) return true;
  const char c = peek();
  std::string quantifier;
  if (c == '*' || c == '+' || c == '?') {
    ++pos_;
    quantifier = c;
  } else if (c == '{') {
    ++pos_;
    const auto read_number = [this](unsigned& value) {
      if (!is_decimal_digit(peek()) || at_end()) return false;
      value = 0;
      while (!at_end() && is_decimal_digit(peek())) {
        // Clamped at one million so that long digit runs cannot overflow. Any value above 1000 is
        // refused as unsupported anyway.
        value = std::min(value * 10 + static_cast<unsigned>(peek() - '0'), 1000000u);
        ++pos_;
      }
      return true;
    };
    unsigned minimum = 0;
    if (!read_number(minimum)) return fail("incomplete quantifier");
    // "{n}" gives maximum equal to minimum, "{n,}" gives no maximum, and "{n,m}" gives m. "{,m}"
    // fails, because a minimum is required.
    std::optional<unsigned> maximum = minimum;
    if (peek() == ',') {
      ++pos_;
      unsigned value = 0;
      maximum = read_number(value) ? std::optional<unsigned>(value) : std::nullopt;
    }
    if (peek() != '}' || at_end()) return fail("incomplete quantifier");
    ++pos_;
    if (maximum && minimum > *maximum) return fail("numbers out of order in quantifier");
    if (minimum > kMaxRepetition || (maximum && *maximum > kMaxRepetition)) {
      unsupported("a repetition count above 1000");
    }
    // The counts written are capped at RE2's limit, so the output stays valid for RE2 while the
    // unsupported note still fails the translation. "{3,3}" is written as "{3}", "{3,}" as "{3,}"
    // and "{2,5}" as "{2,5}".
    quantifier = "{" + std::to_string(std::min(minimum, kMaxRepetition));
    if (!maximum) {
      quantifier += ",";
    } else if (*maximum != minimum) {
      quantifier += "," + std::to_string(std::min(*maximum, kMaxRepetition));
    }
    quantifier += "}";
  } else {
    return true;
  }
  if (!at_end() && peek() == '?') {
    ++pos_;
    quantifier += '?';
  }
  // NOTE: ECMAScript rejects an iteration of a quantified group that matches
  // the empty string, so "(.*)?" leaves its group undefined rather than
  // empty where RE2 would take the empty iteration. As the body's only match
  // of the empty string is then refused, "(.+)?" is the same expression.
  if (optional_empty_capture_star_ && (quantifier == "?" || quantifier == "??")) {
    out[*optional_empty_capture_star_] = '+';
  }
  out += quantifier;
  return true;
}

// "(" Disjunction ")", "(?:" Disjunction ")", "(?<name>" Disjunction ")" and
// "(?ims-ims:" Disjunction ")".
bool Translator::parse_group(std::string& out) {
  // The guard is declared first, so the depth covers the whole group, including its body.
  NestingGuard guard(*this);
  if (guard.too_deep()) return fail_limit("groups nested too deeply");
  if (peek(1) != '?') {
    ++pos_;
    // An unnamed group counts both for ECMAScript numbering and as an RE2 capture.
    ++capture_count_;
    ++plain_capture_count_;
    out += '(';
    const std::size_t body_start = pos_;
    if (!parse_disjunction(out)) return false;
    const std::string_view body = source_.substr(body_start, pos_ - body_start);
    optional_empty_capture_star_ = std::nullopt;
    // Only a body written exactly ".*" or ".*?" qualifies. The last "*" in the output so far is
    // the one written for that body.
    if (body == ".*" || body == ".*?") optional_empty_capture_star_ = out.rfind('*');
    return expect_group_end(out);
  }
  if (peek(2) == ':') {
    pos_ += 3;
    out += "(?:";
    return parse_disjunction(out) && expect_group_end(out);
  }
  if (peek(2) == '<') {
    pos_ += 3;
    const auto name = parse_group_name();
    if (!name) return false;
    for (const NamedGroup& group : named_groups_) {
      // One name may occur twice only when the groups lie in different alternatives of one
      // disjunction, so they can never both take part in a match.
      if (group.name == *name && !in_different_alternatives(group.alternative_path,
                                                            alternative_path_)) {
        return fail("duplicate capture group name " + quoted(*name));
      }
    }
    named_groups_.push_back(NamedGroup{*name, alternative_path_});
    // A named group takes an ECMAScript number, but not an RE2 capture.
    ++capture_count_;
    // Only the pattern's own groups are reported, so a named group inside a
    // custom regular expression need not capture.
    out += "(?:";
    return parse_disjunction(out) && expect_group_end(out);
  }
  return parse_modifiers_group(out);
}

// "(?" add-flags ("-" remove-flags)? ":" Disjunction ")", flags from "ims".
bool Translator::parse_modifiers_group(std::string& out) {
  // Skips "(?". Here the character after it is neither ":" nor "<", because parse_term takes the
  // lookarounds and parse_group takes "(?:" and named groups.
  pos_ += 2;
  std::string added;
  std::string removed;
  bool dash = false;
  const auto is_modifier = [](char c) { return c == 'i' || c == 'm' || c == 's'; };
  while (!at_end() && is_modifier(peek())) added += source_[pos_++];
  if (!at_end() && peek() == '-') {
    dash = true;
    ++pos_;
    while (!at_end() && is_modifier(peek())) removed += source_[pos_++];
  }
  // Any character other than "i", "m", "s", "-" and ":" ends the flags and fails here, for example
  // "(?x:".
  if (at_end() || peek() != ':') return fail("invalid group");
  ++pos_;
  // "(?-:" is refused, while "(?:" never arrives here.
  if (dash && added.empty() && removed.empty()) return fail("invalid regular expression modifiers");
  const std::string all = added + removed;
  // Each flag may appear only once across both lists, so "(?i-i:" and "(?ss:" both fail.
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all.find(all[i], i + 1) != std::string::npos) {
      return fail("repeated flag in regular expression modifiers");
    }
  }
  const Flags saved = flags_;
  const auto apply = [&](char flag, bool on) {
    if (flag == 'i') flags_.ignore_case = on;
    if (flag == 's') flags_.dot_all = on;
    if (flag == 'm') flags_.multiline = on;
  };
  for (const char flag : added) apply(flag, true);
  for (const char flag : removed) apply(flag, false);
  // Only a change of "i" is written to RE2. The "s" and "m" flags stay in flags_, where "." and
  // the anchors consult them.
  if (flags_.ignore_case != saved.ignore_case) {
    out += flags_.ignore_case ? "(?i:" : "(?-i:";
  } else {
    out += "(?:";
  }
  const bool ok = parse_disjunction(out) && expect_group_end(out);
  // The saved flags are restored on failure as well, though a failure ends the translation anyway.
  flags_ = saved;
  return ok;
}

// GroupName :: "<" RegExpIdentifierName ">" (the "<" already taken)
std::optional<std::string> Translator::parse_group_name() {
  std::string name;
  bool first = true;
  while (true) {
    if (at_end()) {
      fail("unterminated group name");
      return std::nullopt;
    }
    if (peek() == '>') {
      ++pos_;
      break;
    }
    char32_t c = 0;
    if (peek() == '\\') {
      ++pos_;
      if (peek() != 'u') {
        fail("invalid escape in group name");
        return std::nullopt;
      }
      const auto escaped = parse_unicode_escape();
      if (!escaped) return std::nullopt;
      c = *escaped;
    } else {
      c = take_code_point();
    }
    // A lone surrogate is refused. is_valid_name_code_point receives whether c is the first code
    // point of the name.
    if (is_surrogate(c) || !is_valid_name_code_point(c, first)) {
      fail("invalid character in group name");
      return std::nullopt;
    }
    utf8::append(name, c);
    first = false;
  }
  if (name.empty()) {
    fail("empty group name");
    return std::nullopt;
  }
  return name;
}

// AtomEscape :: DecimalEscape | CharacterClassEscape | CharacterEscape | "k" GroupName
bool Translator::parse_atom_escape(std::string& out) {
  // pos_ is at the backslash, so this tests that no character follows it.
  if (pos_ + 1 >= source_.size()) return fail("\"\\\" at end of pattern");
  const char escape = peek(1);
  switch (escape) {
    case 'd':
    case 's':
    case 'w':
    case 'D':
    case 'S':
    case 'W': {
      pos_ += 2;
      // These classes are written without folding, because the surrounding "(?i)" or "(?i:" makes
      // RE2 fold them.
      const bool negated = escape == 'D' || escape == 'S' || escape == 'W';
      append_class(out, class_escape_set(escape), negated);
      return true;
    }
    case 'p':
    case 'P': {
      pos_ += 2;
      const auto property = parse_property_body();
      if (!property) return false;
      // "\P" takes only code points, and a property of strings cannot be negated.
      if (escape == 'P') {
        if (property->is_property_of_strings) return fail("\\P with a property of strings");
        append_class(out, property->code_points, true);
        return true;
      }
      ClassSet set;
      set.code_points = property->code_points;
      // "\p" can carry strings, which then become alternatives in front of the bracket.
      set.strings.insert(property->strings.begin(), property->strings.end());
      append_class_set(out, set, false);
      return true;
    }
    case 'k': {
      pos_ += 2;
      if (peek() != '<' || at_end()) return fail("invalid named reference");
      ++pos_;
      auto name = parse_group_name();
      if (!name) return false;
      // The name is checked against every named group by run once parsing ends, so forward
      // references are allowed.
      named_references_.push_back(std::move(*name));
      unsupported("backreference");
      return true;
    }
    default:
      break;
  }
  // A decimal escape takes all following digits, so "\10" refers to group ten and is valid only
  // with at least ten groups in the pattern.
  if (escape >= '1' && escape <= '9') {
    ++pos_;
    unsigned number = 0;
    while (!at_end() && is_decimal_digit(peek())) {
      number = std::min(number * 10 + static_cast<unsigned>(peek() - '0'), 1000000u);
      ++pos_;
    }
    largest_numbered_reference_ = std::max(largest_numbered_reference_, number);
    unsupported("backreference");
    return true;
  }
  // Skips the backslash; parse_character_escape starts at the escaped character.
  ++pos_;
  const auto c = parse_character_escape(false);
  if (!c) return false;
  append_literal(out, *c);
  return true;
}

// CharacterEscape (after the backslash); in a "v" class also "\b" and
// ClassSetReservedPunctuator.
std::optional<char32_t> Translator::parse_character_escape(bool in_class) {
  if (at_end()) {
    fail("\"\\\" at end of pattern");
    return std::nullopt;
  }
  const char e = peek();
  switch (e) {
    case 'f': ++pos_; return 0x0C;
    case 'n': ++pos_; return 0x0A;
    case 'r': ++pos_; return 0x0D;
    case 't': ++pos_; return 0x09;
    case 'v': ++pos_; return 0x0B;
    case 'c': {
      const char letter = peek(1);
      // The control letter maps to its code modulo 32: 'A' (65) and 'a' (97) both give 1.
      if ((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z')) {
        pos_ += 2;
        return static_cast<char32_t>(letter % 32);
      }
      fail("invalid \\c escape");
      return std::nullopt;
    }
    case '0':
      // "\0" stands for NUL only when no digit follows, so "\01" is an error.
      if (is_decimal_digit(peek(1))) {
        fail("invalid decimal escape");
        return std::nullopt;
      }
      ++pos_;
      return 0;
    case 'x': {
      // "\x" needs exactly two hex digits: "\x41" gives 0x41, while "\x4" fails.
      const int high = ascii_hex_digit_value(peek(1));
      const int low = ascii_hex_digit_value(peek(2));
      if (high < 0 || low < 0) {
        fail("invalid \\x escape");
        return std::nullopt;
      }
      pos_ += 3;
      return static_cast<char32_t>(high * 16 + low);
    }
    case 'u':
      return parse_unicode_escape();
    default:
      break;
  }
  if (in_class && e == 'b') {
    ++pos_;
    return 0x08;
  }
  const auto c = static_cast<unsigned char>(e);
  // Identity escapes are limited to the syntax characters and "/", plus, inside a class, the
  // reserved punctuators. Any other escape, such as "\a", is an error.
  if (is_syntax_character(c) || c == '/' || (in_class && is_class_set_reserved_punctuator(c))) {
    ++pos_;
    return c;
  }
  // The error quotes the whole escaped code point, not just its first byte.
  const std::size_t length = utf8::decode(source_, pos_).length;
  fail("invalid escape \"\\" + std::string(source_.substr(pos_, length)) + "\"");
  return std::nullopt;
}

// RegExpUnicodeEscapeSequence[+U] (at the "u"): "u{" hex "}", "u" hex4, or
// a surrogate pair written as two "\u" hex4.
std::optional<char32_t> Translator::parse_unicode_escape() {
  if (peek(1) == '{') {
    pos_ += 2;
    char32_t value = 0;
    bool any = false;
    while (!at_end() && ascii_hex_digit_value(peek()) >= 0) {
      value = value * 16 + static_cast<char32_t>(ascii_hex_digit_value(peek()));
      if (value > kMaxCodePoint) {
        fail("\\u{...} escape above U+10FFFF");
        return std::nullopt;
      }
      any = true;
      ++pos_;
    }
    if (!any || at_end() || peek() != '}') {
      fail("invalid \\u{...} escape");
      return std::nullopt;
    }
    ++pos_;
    return value;
  }
  // Reads four hex digits starting at the given distance past pos_. Reading does not move pos_, so
  // a failed trail leaves the position unchanged.
  const auto hex4 = [this](std::size_t at) -> std::optional<char32_t> {
    char32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const int digit = ascii_hex_digit_value(peek(at + i));
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<char32_t>(digit);
    }
    return value;
  };
  const auto value = hex4(1);
  if (!value) {
    fail("invalid \\u escape");
    return std::nullopt;
  }
  // Skips the "u" and four digits.
  pos_ += 5;
  if (*value >= 0xD800 && *value <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
    const auto trail = hex4(2);
    if (trail && *trail >= 0xDC00 && *trail <= 0xDFFF) {
      pos_ += 6;
      return 0x10000 + ((*value - 0xD800) << 10) + (*trail - 0xDC00);
    }
  }
  return *value;
}

// "{" UnicodePropertyValueExpression "}" after "\p" or "\P".
std::optional<UnicodePropertySet> Translator::parse_property_body() {
  if (at_end() || peek() != '{') {
    fail("\\p or \\P without \"{\"");
    return std::nullopt;
  }
  ++pos_;
  const std::size_t start = pos_;
  while (!at_end() && peek() != '}') {
    const char c = peek();
    // Letters, digits, "_" and "=" are the only characters a name or "name=value" may use.
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         is_decimal_digit(c) || c == '_' || c == '=';
    if (!allowed) {
      fail("invalid Unicode property name");
      return std::nullopt;
    }
    ++pos_;
  }
  if (at_end()) {
    fail("unterminated Unicode property");
    return std::nullopt;
  }
  const std::string_view name = source_.substr(start, pos_ - start);
  ++pos_;
  auto property = lookup_unicode_property(name);
  if (!property) {
    fail("unknown Unicode property " + quoted(name));
    return std::nullopt;
  }
  return property;
}

// "[" "^"? ClassContents "]", at the outermost level or nested; a negated
// class may not hold strings.
std::optional<Translator::BracketedClass> Translator::parse_bracketed_class() {
  NestingGuard guard(*this);
  // Shares the nesting counter with groups, so classes and groups together count towards one
  // depth.
  if (guard.too_deep()) {
    fail_limit("classes nested too deeply");
    return std::nullopt;
  }
  ++pos_;
  bool negated = false;
  if (!at_end() && peek() == '^') {
    negated = true;
    ++pos_;
  }
  auto set = parse_class_contents();
  if (!set) return std::nullopt;
  // The test is made on the class's syntax, not on whether strings are actually present.
  if (negated && set->may_contain_strings) {
    fail("negated character class that may contain strings");
    return std::nullopt;
  }
  return BracketedClass{std::move(*set), negated};
}

// CharacterClass :: "[" "^"? ClassContents "]", at the outermost level.
bool Translator::parse_class_atom(std::string& out) {
  auto bracketed = parse_bracketed_class();
  if (!bracketed) return false;
  // A negated class is written negated: RE2 then closes the set over case
  // before negating, which is ECMAScript's order.
  append_class_set(out, bracketed->set, bracketed->negated);
  return true;
}

// ClassSetExpression :: ClassUnion | ClassIntersection | ClassSubtraction,
// followed by the closing "]".
std::optional<ClassSet> Translator::parse_class_contents() {
  ClassSet result;
  const auto close = [this]() -> bool {
    if (at_end()) return fail("unterminated character class");
    ++pos_;
    return true;
  };
  if (at_end()) {
    fail("unterminated character class");
    return std::nullopt;
  }
  // "[]" is an empty set: it is written as kMatchNothing, and "[^]" as kMatchAnything.
  if (peek() == ']') {
    ++pos_;
    return result;
  }
  bool first_is_range = false;
  // The first operand may be a range. The next two characters then decide between a union and a
  // set operation.
  if (!parse_class_operand(result, true, first_is_range)) return std::nullopt;
  const bool intersection = lookahead("&&");
  const bool subtraction = lookahead("--");
  if (intersection || subtraction) {
    if (first_is_range) {
      fail("range as an operand of a set operation");
      return std::nullopt;
    }
    const std::string_view operator_text = intersection ? "&&" : "--";
    // A set operation uses one operator throughout: a different operator or a union member stops
    // the loop, and the "]" test below then fails.
    while (lookahead(operator_text)) {
      pos_ += 2;
      // "&&&" is refused, since "&&" cannot be followed by another "&".
      if (intersection && peek() == '&') {
        fail("invalid set operation");
        return std::nullopt;
      }
      ClassSet operand;
      bool is_range = false;
      if (!parse_class_operand(operand, false, is_range)) return std::nullopt;
      if (intersection) {
        result.code_points = result.code_points.intersected(operand.code_points);
        std::set<std::u32string> kept;
        for (const auto& text : result.strings) {
          if (operand.strings.count(text) != 0) kept.insert(text);
        }
        result.strings = std::move(kept);
        // In an intersection a result may contain strings only if both sides may. In a subtraction
        // the flag of the first operand remains.
        result.may_contain_strings = result.may_contain_strings && operand.may_contain_strings;
      } else {
        result.code_points = result.code_points.subtracted(operand.code_points);
        for (const auto& text : operand.strings) result.strings.erase(text);
      }
    }
    if (at_end() || peek() != ']') {
      fail("invalid set operation in character class");
      return std::nullopt;
    }
    if (!close()) return std::nullopt;
    return result;
  }
  while (true) {
    if (at_end()) {
      fail("unterminated character class");
      return std::nullopt;
    }
    if (peek() == ']') break;
    // A union cannot continue with "&&" or "--", because set operations may not be mixed with
    // union members.
    if (lookahead("&&") || lookahead("--")) {
      fail("set operation mixed with a class union");
      return std::nullopt;
    }
    ClassSet operand;
    bool is_range = false;
    if (!parse_class_operand(operand, true, is_range)) return std::nullopt;
    result.code_points.add(operand.code_points);
    result.strings.insert(operand.strings.begin(), operand.strings.end());
    result.may_contain_strings = result.may_contain_strings || operand.may_contain_strings;
  }
  if (!close()) return std::nullopt;
  return result;
}

// ClassSetOperand :: NestedClass | ClassStringDisjunction | ClassSetCharacter,
// or (in a union) ClassSetRange.
bool Translator::parse_class_operand(ClassSet& operand, bool allow_range, bool& is_range) {
  is_range = false;
  if (at_end()) return fail("unterminated character class");
  const char c = peek();
  if (c == '[') return parse_nested_class(operand);
  if (c == '\\') {
    const char escape = peek(1);
    switch (escape) {
      case 'd':
      case 's':
      case 'w':
        pos_ += 2;
        operand.code_points = fold(class_escape_set(escape));
        return true;
      case 'D':
      case 'S':
      case 'W':
        pos_ += 2;
        operand.code_points = complement(fold(class_escape_set(escape)));
        return true;
      case 'p':
      case 'P': {
        pos_ += 2;
        const auto property = parse_property_body();
        if (!property) return false;
        if (escape == 'P') {
          if (property->is_property_of_strings) return fail("\\P with a property of strings");
          operand.code_points = complement(fold(property->code_points));
          return true;
        }
        operand.code_points = fold(property->code_points);
        for (const auto& text : property->strings) add_string(operand, text);
        operand.may_contain_strings = property->is_property_of_strings;
        return true;
      }
      case 'q':
        pos_ += 2;
        return parse_class_string_disjunction(operand);
      default:
        break;
    }
  }
  const auto first = parse_class_set_character();
  if (!first) return false;
  // A "-" begins a range only when it is not the start of "--". "[a-]" fails, because "]" must be
  // escaped.
  if (!at_end() && peek() == '-' && peek(1) != '-') {
    if (!allow_range) return fail("range as an operand of a set operation");
    ++pos_;
    const auto last = parse_class_set_character();
    if (!last) return false;
    // The check compares code points after escapes, so "[z-a]" fails.
    if (*first > *last) return fail("range out of order in character class");
    // The range is folded as a whole under ignoreCase. Its folded form may no longer be one
    // contiguous range.
    operand.code_points = fold(CodePointSet::range(*first, *last));
    is_range = true;
    return true;
  }
  operand.code_points = fold(CodePointSet::of(*first));
  return true;
}

// NestedClass :: "[" "^"? ClassContents "]"
bool Translator::parse_nested_class(ClassSet& operand) {
  auto bracketed = parse_bracketed_class();
  if (!bracketed) return false;
  // For a negated nested class only its code points are kept, complemented (within the folded
  // universe under ignoreCase).
  if (bracketed->negated) {
    operand.code_points = complement(bracketed->set.code_points);
  } else {
    operand = std::move(bracketed->set);
  }
  return true;
}

// ClassStringDisjunction :: "\q{" ClassString ("|" ClassString)* "}"
bool Translator::parse_class_string_disjunction(ClassSet& operand) {
  if (at_end() || peek() != '{') return fail("invalid \\q escape");
  ++pos_;
  std::u32string current;
  while (true) {
    if (at_end()) return fail("unterminated \\q{...}");
    const char c = peek();
    if (c == '}' || c == '|') {
      ++pos_;
      // Any alternative other than one code point, the empty one included, marks the class as
      // possibly holding strings. For example "\q{abc|d|}" yields the string "abc", the code point
      // 'd' and the empty string.
      if (current.size() != 1) operand.may_contain_strings = true;
      add_string(operand, std::move(current));
      current.clear();
      if (c == '}') return true;
      continue;
    }
    const auto next = parse_class_set_character();
    if (!next) return false;
    current += *next;
  }
}

// ClassSetCharacter: a code point other than the class syntax characters and
// the doubled punctuators, or an escape.
std::optional<char32_t> Translator::parse_class_set_character() {
  if (at_end()) {
    fail("unterminated character class");
    return std::nullopt;
  }
  const char c = peek();
  if (c == '\\') {
    ++pos_;
    // Escapes in a class also allow "\b" and the reserved punctuators.
    return parse_character_escape(true);
  }
  const auto byte = static_cast<unsigned char>(c);
  if (is_class_set_syntax_character(byte)) {
    fail(std::string("\"") + c + "\" must be escaped in a character class");
    return std::nullopt;
  }
  // A reserved punctuator may appear alone, but not twice in a row: "[!]" is accepted, "[!!]" is
  // not.
  if (is_class_set_reserved_double_punctuator_character(byte) && peek(1) == c) {
    fail(std::string("reserved double punctuator \"") + c + c + "\" in a character class");
    return std::nullopt;
  }
  return take_code_point();
}

}  // namespace

Result<TranslatedRegExp, UrlPatternError> translate_ecmascript_regexp(std::string_view source,
                                                                     bool ignore_case) {
  // A fresh Translator per call, since its state accumulates over one run.
  return Translator(source, ignore_case).run();
}

}  // namespace trellis::url
