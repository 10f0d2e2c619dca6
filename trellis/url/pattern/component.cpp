#include "trellis/url/pattern/component.h"

#include <re2/re2.h>

#include <cassert>
#include <cstdint>
#include <cstring>

#include "trellis/url/pattern/ecmascript_regexp.h"
#include "trellis/url/pattern/generation.h"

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

// The fixed pieces of a part list that holds only fixed text and "*" groups,
// none with a modifier; empty when the list holds anything else.
std::optional<std::vector<std::string>> fixed_pieces_of(const PartList& part_list) {
  std::vector<std::string> pieces;
  std::string current;
  for (const Part& part : part_list) {
    if (part.modifier != PartModifier::kNone) return std::nullopt;
    if (part.type == PartType::kFixedText) {
      current += part.value;
    } else if (part.type == PartType::kFullWildcard) {
      current += part.prefix;
      pieces.push_back(std::move(current));
      current = part.suffix;
    } else {
      return std::nullopt;
    }
  }
  pieces.push_back(std::move(current));
  for (const std::string& piece : pieces) {
    if (contains_line_terminator(piece)) return std::nullopt;
  }
  return pieces;
}

bool is_lone_full_wildcard(const PartList& part_list) {
  return part_list.size() == 1 && part_list[0].type == PartType::kFullWildcard &&
         part_list[0].modifier == PartModifier::kNone && part_list[0].prefix.empty() &&
         part_list[0].suffix.empty();
}

}  // namespace

Component::Component() = default;
Component::~Component() = default;
Component::Component(const Component&) = default;
Component::Component(Component&&) noexcept = default;
Component& Component::operator=(const Component&) = default;
Component& Component::operator=(Component&&) noexcept = default;

// https://urlpattern.spec.whatwg.org/#compile-a-component
Result<Component, UrlPatternError> Component::compile(std::string_view input,
                                                      EncodingCallback encoding_callback,
                                                      const Options& options, Engine engine) {
  Component component;
  // NOTE: "*" alone, the most common component by far, comes out of these
  // steps as one full wildcard named "0" and the pattern string "*" (its
  // encoding callback only ever sees the empty string).
  if (input == "*" && engine == Engine::kAuto) {
    component.pattern_string_.push_back('*');
    component.group_name_list_.emplace_back("0");
    component.kind_ = Kind::kFullWildcard;
    return component;
  }
  // 1. Let part list be the result of running parse a pattern string given
  //    input, options, and encoding callback.
  auto parsed = parse_pattern_string(input, options, encoding_callback);
  if (!parsed) return Err(std::move(parsed).error());
  const PartList& part_list = parsed.value();

  // NOTE: the standard allows matching without the regular expression where
  // the part list permits. A list of fixed text and "*" cannot make an
  // invalid regular expression, so it need not even be written then.
  std::optional<std::vector<std::string>> fixed_pieces;
  if (engine == Engine::kAuto) {
    if (is_lone_full_wildcard(part_list)) {
      component.kind_ = Kind::kFullWildcard;
    } else if (!options.ignore_case && (fixed_pieces = fixed_pieces_of(part_list))) {
      component.kind_ = Kind::kFixedPieces;
      component.fixed_pieces_ = std::move(*fixed_pieces);
    } else {
      component.kind_ = Kind::kRegexp;
    }
  } else {
    component.kind_ = Kind::kRegexp;
  }

  if (component.kind_ != Kind::kRegexp) {
    for (const Part& part : part_list) {
      if (part.type != PartType::kFixedText) component.group_name_list_.push_back(part.name);
    }
  } else {
    // 2. Let (regular expression string, name list) be the result of running
    //    generate a regular expression and name list given part list and options.
    RegularExpressionAndNameList generated =
        generate_a_regular_expression_and_name_list(part_list, options);
    component.group_name_list_ = std::move(generated.name_list);
    // 3. Let flags be an empty string.
    // 4. If options's ignore case is true then set flags to "vi".
    // 5. Otherwise set flags to "v".
    // 6. Let regular expression be RegExpCreate(regular expression string,
    //    flags). If this throws an exception, catch it, and throw a TypeError.
    auto translated =
        translate_ecmascript_regexp(generated.regular_expression, options.ignore_case);
    if (!translated) return Err(std::move(translated).error());
    component.re2_pattern_ = std::move(translated.value().re2_pattern);
    re2::RE2::Options re2_options;
    re2_options.set_encoding(re2::RE2::Options::EncodingUTF8);
    re2_options.set_log_errors(false);
    auto regexp = std::make_shared<const re2::RE2>(component.re2_pattern_, re2_options);
    if (!regexp->ok()) {
      return Err(UrlPatternError{UrlPatternError::Kind::kUnsupportedRegExp,
                                 "RE2 cannot compile the regular expression " +
                                     quoted(component.re2_pattern_) + " (" + regexp->error() +
                                     ")"});
    }
    if (static_cast<std::size_t>(regexp->NumberOfCapturingGroups()) !=
        component.group_name_list_.size()) {
      return Err(UrlPatternError{UrlPatternError::Kind::kUnsupportedRegExp,
                                 "the groups of " + quoted(component.re2_pattern_) +
                                     " do not line up with its names"});
    }
    component.regexp_ = std::move(regexp);
  }

  // 7. Let pattern string be the result of running generate a pattern string
  //    given part list and options.
  component.pattern_string_ = generate_a_pattern_string(part_list, options);
  // 8. Let has regexp groups be false.
  // 9. For each part of part list:
  //    1. If part's type is "regexp", then set has regexp groups to true.
  for (const Part& part : part_list) {
    if (part.type == PartType::kRegexp) component.has_regexp_groups_ = true;
  }
  // 10. Return a new component whose pattern string is pattern string, regular
  //     expression is regular expression, group name list is name list, and
  //     has regexp groups is has regexp groups.
  return component;
}

// The regular expression's wildcards are greedy from the left: the first one
// takes the longest text that still lets the rest match, then the second, and
// so on. Placing each fixed piece at its last possible position, from the
// right, gives exactly those lengths; if that placement fails, none exists.
bool Component::place_fixed_pieces(std::string_view input, std::vector<std::size_t>* starts) const {
  const std::size_t wildcards = fixed_pieces_.size() - 1;
  const std::string& first = fixed_pieces_.front();
  const std::string& last = fixed_pieces_.back();
  if (input.size() < first.size() + last.size()) return false;
  if (!input.starts_with(first) || !input.ends_with(last)) return false;
  const std::size_t lowest = first.size();
  std::size_t limit = input.size() - last.size();
  if (starts != nullptr) {
    starts->assign(wildcards + 1, 0);
    (*starts)[wildcards] = limit;
  }
  for (std::size_t i = wildcards - 1; i >= 1; --i) {
    const std::string& piece = fixed_pieces_[i];
    if (piece.size() > limit - lowest) return false;
    const std::size_t position = input.rfind(piece, limit - piece.size());
    if (position == std::string_view::npos || position < lowest) return false;
    if (starts != nullptr) (*starts)[i] = position;
    limit = position;
  }
  return true;
}

bool Component::test_url_component(std::string_view input) const {
  assert(!contains_line_terminator(input));
  switch (kind_) {
    case Kind::kFullWildcard:
      return true;
    case Kind::kFixedPieces:
      if (fixed_pieces_.size() == 1) return input == fixed_pieces_.front();
      return place_fixed_pieces(input, nullptr);
    case Kind::kRegexp:
      return regexp_->Match(input, 0, input.size(), re2::RE2::ANCHOR_BOTH, nullptr, 0);
  }
  return false;
}

bool Component::test(std::string_view input) const {
  switch (kind_) {
    case Kind::kFullWildcard:
      return !contains_line_terminator(input);
    case Kind::kFixedPieces:
      if (fixed_pieces_.size() == 1) return input == fixed_pieces_.front();
      return !contains_line_terminator(input) && place_fixed_pieces(input, nullptr);
    case Kind::kRegexp:
      return regexp_->Match(input, 0, input.size(), re2::RE2::ANCHOR_BOTH, nullptr, 0);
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
    case Kind::kFixedPieces: {
      if (fixed_pieces_.size() == 1) {
        if (input != fixed_pieces_.front()) return std::nullopt;
        return Groups{};
      }
      std::vector<std::size_t> starts;
      if (contains_line_terminator(input) || !place_fixed_pieces(input, &starts)) {
        return std::nullopt;
      }
      Groups groups;
      groups.reserve(starts.size() - 1);
      for (std::size_t i = 1; i < starts.size(); ++i) {
        const std::size_t begin = starts[i - 1] + fixed_pieces_[i - 1].size();
        groups.emplace_back(input.substr(begin, starts[i] - begin));
      }
      return groups;
    }
    case Kind::kRegexp: {
      const std::size_t count = group_name_list_.size();
      std::vector<re2::StringPiece> submatches(count + 1);
      if (!regexp_->Match(input, 0, input.size(), re2::RE2::ANCHOR_BOTH, submatches.data(),
                          static_cast<int>(count + 1))) {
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
  for (const std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    if (protocol_component.test(scheme)) return true;
  }
  return false;
}

}  // namespace trellis::url
