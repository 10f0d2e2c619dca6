#include "trellis/url/pattern/component.h"

#include <re2/re2.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "trellis/url/pattern/ecmascript_regexp.h"
#include "trellis/url/pattern/generation.h"
#include "trellis/url/pattern/tokenizer.h"
#include "trellis/url/url.h"

namespace trellis::url {
namespace {

// Whether a byte of `word` equals `byte` (the classic test for a zero byte).
constexpr bool word_has_byte(std::uint64_t word, unsigned char byte) {
  const std::uint64_t ones = 0x0101010101010101ull;
  const std::uint64_t x = word ^ (ones * byte);
  return ((x - ones) & ~x & (ones << 7)) != 0;
}

// ECMAScript's "." (and so "*") stops at these: U+000A, U+000D, U+2028, U+2029.
// Words without any of their lead bytes are skipped eight bytes at a time.
bool contains_line_terminator(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = 0;
  for (; start + 8 <= text.size(); start += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + start, 8);
    if (word_has_byte(word, '\n') || word_has_byte(word, '\r') || word_has_byte(word, 0xE2)) {
      break;
    }
  }
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r') return true;
    if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
        (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      return true;
    }
  }
  return false;
}

// The text of one fixed piece, gathered from the parts that make it: a view
// of its one non-empty source (the usual case, which copies nothing), or the
// joined text of several.
class PieceText {
 public:
  void append(std::string_view text) {
    if (text.empty()) return;
    if (!joined_used_ && single_.empty()) {
      single_ = text;
      return;
    }
    if (!joined_used_) {
      joined_.assign(single_);
      joined_used_ = true;
    }
    joined_ += text;
  }
  std::string_view get() const { return joined_used_ ? std::string_view(joined_) : single_; }

 private:
  std::string_view single_;
  std::string joined_;
  bool joined_used_ = false;
};

constexpr std::size_t kNoWildcard = static_cast<std::size_t>(-1);

// The fixed text from the wildcard `before` (or the start) to the wildcard
// `after` (or the end): the suffix of the one, the fixed-text values between
// them, the prefix of the other.
PieceText piece_between(const PartList& part_list, std::size_t before, std::size_t after) {
  PieceText piece;
  const std::size_t begin = before == kNoWildcard ? 0 : before + 1;
  if (begin != 0) piece.append(part_list[before].suffix);
  for (std::size_t i = begin; i < after && i < part_list.size(); ++i) {
    piece.append(part_list[i].value);
  }
  if (after < part_list.size()) piece.append(part_list[after].prefix);
  return piece;
}

// The number of "*" groups in a part list of fixed text and "*" groups, none
// with a modifier; nothing when the list holds anything else.
std::optional<std::size_t> full_wildcards_of(const PartList& part_list) {
  std::size_t wildcards = 0;
  for (const Part& part : part_list) {
    if (part.modifier != PartModifier::kNone) return std::nullopt;
    if (part.type == PartType::kFullWildcard) {
      ++wildcards;
    } else if (part.type != PartType::kFixedText) {
      return std::nullopt;
    }
  }
  return wildcards;
}

bool is_lone_full_wildcard(const PartList& part_list) {
  return part_list.size() == 1 && part_list[0].type == PartType::kFullWildcard &&
         part_list[0].modifier == PartModifier::kNone && part_list[0].prefix.empty() &&
         part_list[0].suffix.empty();
}

}  // namespace

struct Component::Extra {
  std::vector<std::string> middle_pieces;  // kFixedPieces
  std::string re2_pattern;                 // kRegexp
  std::unique_ptr<const re2::RE2> regexp;  // kRegexp
};

Component::Component() = default;
Component::~Component() = default;
Component::Component(const Component&) = default;
Component::Component(Component&&) noexcept = default;
Component& Component::operator=(const Component&) = default;
Component& Component::operator=(Component&&) noexcept = default;

const std::vector<std::string>& Component::group_name_list() const {
  static const std::vector<std::string> kLoneUnnamedGroup{"0"};
  return lone_unnamed_group_ ? kLoneUnnamedGroup : group_names_;
}

const std::string& Component::re2_pattern() const {
  static const std::string kNone;
  return kind_ == Kind::kRegexp ? extra_->re2_pattern : kNone;
}

// https://urlpattern.spec.whatwg.org/#compile-a-component
Result<Component, UrlPatternError> Component::compile(std::string_view input,
                                                      EncodingCallback encoding_callback,
                                                      const Options& options, Engine engine) {
  Component component;
  if (auto compiled = compile_into(component, input, encoding_callback, options, engine);
      !compiled) {
    return Err(std::move(compiled).error());
  }
  return component;
}

Result<void, UrlPatternError> Component::compile_into(Component& component,
                                                      std::string_view input,
                                                      EncodingCallback encoding_callback,
                                                      const Options& options, Engine engine) {
  // Filled in place: the component is a default one.
  assert(component.pattern_string_.empty() && component.group_names_.empty() &&
         component.extra_ == nullptr);
  // NOTE: "*" alone, the most common component by far, comes out of these
  // steps as one full wildcard named "0" and the pattern string "*" (its
  // encoding callback only ever sees the empty string).
  if (input == "*" && engine == Engine::kAuto) {
    component.pattern_string_.push_back('*');
    component.lone_unnamed_group_ = true;
    component.kind_ = Kind::kFullWildcard;
    return {};
  }
  // NOTE: text without any pattern syntax parses to one fixed-text part whose
  // value is the text, encoded (no part for the empty text, which leaves the
  // default component): a component that compares with that value and whose
  // pattern string is the value escaped. It is made without a part list.
  if (engine == Engine::kAuto && !options.ignore_case &&
      std::none_of(input.begin(), input.end(), is_tokenizer_syntax)) {
    if (input.empty()) return {};
    auto encoded_value = encoding_callback(input);
    if (!encoded_value) return Err(std::move(encoded_value).error());
    std::string& value = encoded_value.value();
    if (!contains_line_terminator(value)) {
      component.kind_ = Kind::kFixedText;
      if (escaping_a_pattern_string_changes_nothing(value)) {
        component.pattern_string_ = std::move(value);
      } else {
        component.pattern_string_ = escape_a_pattern_string(value);
        component.fixed_text_ = std::move(value);
        component.pieces_in_pattern_string_ = false;
      }
      component.first_ = Slice{0, component.pieces_in_pattern_string_
                                      ? component.pattern_string_.size()
                                      : component.fixed_text_.size()};
      return {};
    }
    PartList part_list(1);
    part_list[0].value = std::move(value);
    return compile_part_list(component, part_list, options, engine);
  }
  // 1. Let part list be the result of running parse a pattern string given
  //    input, options, and encoding callback.
  auto parsed = parse_pattern_string(input, options, encoding_callback);
  if (!parsed) return Err(std::move(parsed).error());
  return compile_part_list(component, parsed.value(), options, engine);
}

// Steps 2 to 10 of https://urlpattern.spec.whatwg.org/#compile-a-component
Result<void, UrlPatternError> Component::compile_part_list(Component& component,
                                                           PartList& part_list,
                                                           const Options& options,
                                                           Engine engine) {
  // NOTE: the standard allows matching without the regular expression where
  // the part list permits. A list of fixed text and "*" cannot make an
  // invalid regular expression, so it need not even be written then.
  std::optional<std::size_t> wildcards;
  PieceText first;
  PieceText last;
  std::vector<std::string> middle_pieces;
  if (engine == Engine::kAuto) {
    if (is_lone_full_wildcard(part_list)) {
      component.kind_ = Kind::kFullWildcard;
    } else if (!options.ignore_case && (wildcards = full_wildcards_of(part_list))) {
      // The pieces, split at the wildcards; a piece with a line terminator
      // needs RE2, which knows that "*" does not cross it.
      std::size_t previous = kNoWildcard;
      bool line_terminator = false;
      for (std::size_t i = 0; i < part_list.size(); ++i) {
        if (part_list[i].type != PartType::kFullWildcard) continue;
        if (previous == kNoWildcard) {
          first = piece_between(part_list, kNoWildcard, i);
          line_terminator |= contains_line_terminator(first.get());
        } else {
          middle_pieces.emplace_back(piece_between(part_list, previous, i).get());
          line_terminator |= contains_line_terminator(middle_pieces.back());
        }
        previous = i;
      }
      if (previous == kNoWildcard) {
        first = piece_between(part_list, kNoWildcard, part_list.size());
        line_terminator |= contains_line_terminator(first.get());
      } else {
        last = piece_between(part_list, previous, part_list.size());
        line_terminator |= contains_line_terminator(last.get());
      }
      if (line_terminator) {
        component.kind_ = Kind::kRegexp;
      } else if (*wildcards == 0) {
        component.kind_ = Kind::kFixedText;
      } else if (*wildcards == 1) {
        component.kind_ = Kind::kPrefixAndSuffix;
      } else {
        component.kind_ = Kind::kFixedPieces;
      }
    } else {
      component.kind_ = Kind::kRegexp;
    }
  } else {
    component.kind_ = Kind::kRegexp;
  }

  if (component.kind_ != Kind::kRegexp) {
    std::size_t groups = 0;
    for (const Part& part : part_list) {
      if (part.type == PartType::kFixedText) continue;
      if (groups++ == 0 && part.name == "0") {
        component.lone_unnamed_group_ = true;
        continue;
      }
      if (component.lone_unnamed_group_) {
        component.lone_unnamed_group_ = false;
        component.group_names_.emplace_back("0");
      }
      component.group_names_.push_back(part.name);
    }
    if (component.kind_ == Kind::kFixedPieces) {
      auto extra = std::make_shared<Extra>();
      extra->middle_pieces = std::move(middle_pieces);
      component.extra_ = std::move(extra);
    }
  } else {
    // 2. Let (regular expression string, name list) be the result of running
    //    generate a regular expression and name list given part list and options.
    RegularExpressionAndNameList generated =
        generate_a_regular_expression_and_name_list(part_list, options);
    component.group_names_ = std::move(generated.name_list);
    // 3. Let flags be an empty string.
    // 4. If options's ignore case is true then set flags to "vi".
    // 5. Otherwise set flags to "v".
    // 6. Let regular expression be RegExpCreate(regular expression string,
    //    flags). If this throws an exception, catch it, and throw a TypeError.
    auto translated =
        translate_ecmascript_regexp(generated.regular_expression, options.ignore_case);
    if (!translated) return Err(std::move(translated).error());
    auto extra = std::make_shared<Extra>();
    extra->re2_pattern = std::move(translated.value().re2_pattern);
    re2::RE2::Options re2_options;
    re2_options.set_encoding(re2::RE2::Options::EncodingUTF8);
    re2_options.set_log_errors(false);
    auto regexp = std::make_unique<const re2::RE2>(extra->re2_pattern, re2_options);
    if (!regexp->ok()) {
      return Err(UrlPatternError{UrlPatternError::Kind::kUnsupportedRegExp,
                                 "RE2 cannot compile the regular expression " +
                                     quoted(extra->re2_pattern) + " (" + regexp->error() + ")"});
    }
    if (static_cast<std::size_t>(regexp->NumberOfCapturingGroups()) !=
        component.group_names_.size()) {
      return Err(UrlPatternError{UrlPatternError::Kind::kUnsupportedRegExp,
                                 "the groups of " + quoted(extra->re2_pattern) +
                                     " do not line up with its names"});
    }
    extra->regexp = std::move(regexp);
    component.extra_ = std::move(extra);
  }

  // 7. Let pattern string be the result of running generate a pattern string
  //    given part list and options.
  // NOTE: for one fixed-text part without a modifier, that is its value,
  // escaped; where escaping changes nothing, the value itself is taken over
  // (it is the one piece of a kFixedText component, whose slice says so).
  if (part_list.size() == 1 && part_list[0].type == PartType::kFixedText &&
      part_list[0].modifier == PartModifier::kNone &&
      escaping_a_pattern_string_changes_nothing(part_list[0].value)) {
    component.pattern_string_ = std::move(part_list[0].value);
    component.first_ = Slice{0, component.pattern_string_.size()};
  } else {
    component.pattern_string_ = generate_a_pattern_string(part_list, options);
    if (component.kind_ == Kind::kFixedText || component.kind_ == Kind::kPrefixAndSuffix ||
        component.kind_ == Kind::kFixedPieces) {
      component.place_pieces(first.get(), last.get());
    }
  }
  // 8. Let has regexp groups be false.
  // 9. For each part of part list:
  //    1. If part's type is "regexp", then set has regexp groups to true.
  for (const Part& part : part_list) {
    if (part.type == PartType::kRegexp) component.has_regexp_groups_ = true;
  }
  // 10. Return a new component whose pattern string is pattern string, regular
  //     expression is regular expression, group name list is name list, and
  //     has regexp groups is has regexp groups.
  return {};
}

void Component::place_pieces(std::string_view first, std::string_view last) {
  const std::string_view pattern_string = pattern_string_;
  const bool found = kind_ == Kind::kFixedText
                         ? pattern_string == first
                         : pattern_string.size() >= first.size() + last.size() &&
                               pattern_string.starts_with(first) && pattern_string.ends_with(last);
  if (found) {
    first_ = Slice{0, first.size()};
    last_ = Slice{pattern_string.size() - last.size(), last.size()};
    return;
  }
  pieces_in_pattern_string_ = false;
  fixed_text_.reserve(first.size() + last.size());
  fixed_text_.append(first).append(last);
  first_ = Slice{0, first.size()};
  last_ = Slice{first.size(), last.size()};
}

// The regular expression's wildcards are greedy from the left: the first one
// takes the longest text that still lets the rest match, then the second, and
// so on. Placing each fixed piece at its last possible position, from the
// right, gives exactly those lengths; if that placement fails, none exists.
bool Component::place_fixed_pieces(std::string_view input, std::vector<std::size_t>* starts) const {
  const std::string_view first = first_piece();
  const std::string_view last = last_piece();
  static const std::vector<std::string> kNoMiddlePieces;
  const std::vector<std::string>& middle =
      kind_ == Kind::kFixedPieces ? extra_->middle_pieces : kNoMiddlePieces;
  const std::size_t wildcards = middle.size() + 1;
  if (input.size() < first.size() + last.size()) return false;
  if (!input.starts_with(first) || !input.ends_with(last)) return false;
  const std::size_t lowest = first.size();
  std::size_t limit = input.size() - last.size();
  if (starts != nullptr) {
    starts->assign(wildcards + 1, 0);
    (*starts)[wildcards] = limit;
  }
  // Middle piece i is piece i + 1 of the component.
  for (std::size_t i = middle.size(); i-- > 0;) {
    const std::string& piece = middle[i];
    if (piece.size() > limit - lowest) return false;
    const std::size_t position = input.rfind(piece, limit - piece.size());
    if (position == std::string_view::npos || position < lowest) return false;
    if (starts != nullptr) (*starts)[i + 1] = position;
    limit = position;
  }
  return true;
}

bool Component::test_url_component_by_search(std::string_view input) const {
  assert(!contains_line_terminator(input));
  if (kind_ == Kind::kFixedPieces) return place_fixed_pieces(input, nullptr);
  return extra_->regexp->Match(input, 0, input.size(), re2::RE2::ANCHOR_BOTH, nullptr, 0);
}

bool Component::test(std::string_view input) const {
  switch (kind_) {
    case Kind::kFullWildcard:
      return !contains_line_terminator(input);
    case Kind::kFixedText:
      return input == first_piece();
    case Kind::kPrefixAndSuffix:
    case Kind::kFixedPieces:
      return !contains_line_terminator(input) && place_fixed_pieces(input, nullptr);
    case Kind::kRegexp:
      return extra_->regexp->Match(input, 0, input.size(), re2::RE2::ANCHOR_BOTH, nullptr, 0);
  }
  return false;
}

std::optional<Component::Groups> Component::exec(std::string_view input) const {
  // An empty group must still point somewhere, or it would read as absent.
  if (input.data() == nullptr) input = std::string_view("", 0);
  switch (kind_) {
    case Kind::kFullWildcard:
      if (contains_line_terminator(input)) return std::nullopt;
      return Groups{input};
    case Kind::kFixedText:
      if (input != first_piece()) return std::nullopt;
      return Groups{};
    case Kind::kPrefixAndSuffix:
    case Kind::kFixedPieces: {
      std::vector<std::size_t> starts;
      if (contains_line_terminator(input) || !place_fixed_pieces(input, &starts)) {
        return std::nullopt;
      }
      // Group i runs from the end of piece i - 1 to the start of piece i.
      Groups groups;
      groups.reserve(starts.size() - 1);
      for (std::size_t i = 1; i < starts.size(); ++i) {
        const std::size_t previous_size =
            i == 1 ? first_.size : extra_->middle_pieces[i - 2].size();
        const std::size_t begin = starts[i - 1] + previous_size;
        groups.emplace_back(input.substr(begin, starts[i] - begin));
      }
      return groups;
    }
    case Kind::kRegexp: {
      const std::size_t count = group_names_.size();
      std::vector<re2::StringPiece> submatches(count + 1);
      if (!extra_->regexp->Match(input, 0, input.size(), re2::RE2::ANCHOR_BOTH,
                                 submatches.data(), static_cast<int>(count + 1))) {
        return std::nullopt;
      }
      Groups groups;
      groups.reserve(count);
      for (std::size_t i = 1; i <= count; ++i) {
        if (submatches[i].data() == nullptr) {
          groups.emplace_back(std::nullopt);
        } else {
          groups.emplace_back(std::string_view(submatches[i].data(), submatches[i].size()));
        }
      }
      return groups;
    }
  }
  return std::nullopt;
}

// https://urlpattern.spec.whatwg.org/#protocol-component-matches-a-special-scheme
bool protocol_component_matches_a_special_scheme(const Component& protocol_component) {
  // 1. Let special scheme list be a list populated with all of the special schemes.
  // 2. For each scheme of special scheme list:
  //    1. Let test result be RegExpBuiltinExec(protocol component's regular
  //       expression, scheme).
  //    2. If test result is not null, then return true.
  // 3. Return false.
  // NOTE: a component of fixed text matches exactly that text.
  if (protocol_component.kind_ == Component::Kind::kFixedText) {
    return is_special_scheme(protocol_component.first_piece());
  }
  for (const std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    if (protocol_component.test(scheme)) return true;
  }
  return false;
}

}  // namespace trellis::url
