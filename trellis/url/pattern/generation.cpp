#include "trellis/url/pattern/generation.h"

#include "trellis/base/utf8.h"
#include "trellis/url/pattern/tokenizer.h"

namespace trellis::url {
namespace {

std::string_view code_point_string(const char& code_point) {
  return code_point == '\0' ? std::string_view() : std::string_view(&code_point, 1);
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A set of ASCII characters, as a table over all byte values.
class AsciiSet {
 public:
  constexpr explicit AsciiSet(std::string_view members) : table_{} {
    for (const char c : members) table_[static_cast<unsigned char>(c)] = true;
  }
  constexpr bool contains(char c) const { return table_[static_cast<unsigned char>(c)]; }

 private:
  bool table_[256];
};

constexpr AsciiSet kPatternStringEscaped("+*?:{}()\\");

// The offset of the first character of `input` in `set`, or its size.
std::size_t find_in(std::string_view input, const AsciiSet& set) {
  std::size_t i = 0;
  while (i < input.size() && !set.contains(input[i])) ++i;
  return i;
}

// `input` onto `result`, with "\" before each character in `escaped`.
void append_escaped(std::string& result, std::string_view input, const AsciiSet& escaped) {
  while (true) {
    const std::size_t next = find_in(input, escaped);
    result.append(input.substr(0, next));
    if (next == input.size()) return;
    result += '\\';
    result += input[next];
    input.remove_prefix(next + 1);
  }
}

// Whether the text starts with a code point that may continue a group name
// (so that writing it right after ":name" would lengthen the name).
bool starts_with_name_code_point(std::string_view text) {
  if (text.empty()) return false;
  return is_valid_name_code_point(utf8::decode(text, 0).code_point, false);
}

}  // namespace

// https://urlpattern.spec.whatwg.org/#generate-a-segment-wildcard-regexp
std::string generate_a_segment_wildcard_regexp(const Options& options) {
  // 1. Let result be "[^".
  std::string result = "[^";
  // 2. Append the result of running escape a regexp string given options's
  //    delimiter code point to the end of result.
  append_escaped_regexp_string(result, code_point_string(options.delimiter_code_point));
  // 3. Append "]+?" to the end of result.
  result += "]+?";
  // 4. Return result.
  return result;
}

// https://urlpattern.spec.whatwg.org/#escape-a-regexp-string
std::string escape_a_regexp_string(std::string_view input) {
  std::string result;
  append_escaped_regexp_string(result, input);
  return result;
}

// https://urlpattern.spec.whatwg.org/#escape-a-pattern-string
std::string escape_a_pattern_string(std::string_view input) {
  std::string result;
  append_escaped_pattern_string(result, input);
  return result;
}

// Steps 2 to 5 of https://urlpattern.spec.whatwg.org/#escape-a-regexp-string,
// onto `result`.
void append_escaped_regexp_string(std::string& result, std::string_view input) {
  // 1. Assert: input is an ASCII string.
  // 2. Let result be the empty string.
  // 3. Let index be 0.
  // 4. While index is less than input's length:
  //    1. Let c be input[index].
  //    2. Increment index by 1.
  //    3. If c is one of: U+002E (.); U+002B (+); U+002A (*); U+003F (?);
  //       U+005E (^); U+0024 ($); U+007B ({); U+007D (}); U+0028 ((); U+0029 ());
  //       U+005B ([); U+005D (]); U+007C (|); U+002F (/); or U+005C (\),
  //       then append "\" to the end of result.
  //    4. Append c to the end of result.
  // 5. Return result.
  // (The runs between escaped characters are appended whole.)
  static constexpr AsciiSet kEscaped(".+*?^${}()[]|/\\");
  append_escaped(result, input, kEscaped);
}

// Steps 2 to 5 of https://urlpattern.spec.whatwg.org/#escape-a-pattern-string,
// onto `result`.
void append_escaped_pattern_string(std::string& result, std::string_view input) {
  // 1. Assert: input is an ASCII string.
  // 2. Let result be the empty string.
  // 3. Let index be 0.
  // 4. While index is less than input's length:
  //    1. Let c be input[index].
  //    2. Increment index by 1.
  //    3. If c is one of: U+002B (+); U+002A (*); U+003F (?); U+003A (:);
  //       U+007B ({); U+007D (}); U+0028 ((); U+0029 ()); or U+005C (\),
  //       then append U+005C (\) to the end of result.
  //    4. Append c to the end of result.
  // 5. Return result.
  append_escaped(result, input, kPatternStringEscaped);
}

bool escaping_a_pattern_string_changes_nothing(std::string_view input) {
  return find_in(input, kPatternStringEscaped) == input.size();
}

// https://urlpattern.spec.whatwg.org/#convert-a-modifier-to-a-string
std::string_view convert_a_modifier_to_a_string(PartModifier modifier) {
  // 1. If modifier is "zero-or-more", then return "*".
  // 2. If modifier is "optional", then return "?".
  // 3. If modifier is "one-or-more", then return "+".
  // 4. Return the empty string.
  switch (modifier) {
    case PartModifier::kZeroOrMore: return "*";
    case PartModifier::kOptional: return "?";
    case PartModifier::kOneOrMore: return "+";
    case PartModifier::kNone: break;
  }
  return {};
}

// https://urlpattern.spec.whatwg.org/#generate-a-regular-expression-and-name-list
RegularExpressionAndNameList generate_a_regular_expression_and_name_list(
    const PartList& part_list, const Options& options) {
  // 1. Let result be "^".
  // 2. Let name list be a new list.
  std::string result(1, '^');
  std::vector<std::string> name_list;
  const std::string segment_wildcard_regexp = generate_a_segment_wildcard_regexp(options);
  // 3. For each part of part list:
  for (const Part& part : part_list) {
    const std::string_view modifier = convert_a_modifier_to_a_string(part.modifier);
    // 1. If part's type is "fixed-text":
    if (part.type == PartType::kFixedText) {
      // 1. If part's modifier is "none", then append the result of running
      //    escape a regexp string given part's value to the end of result.
      if (part.modifier == PartModifier::kNone) {
        append_escaped_regexp_string(result, part.value);
      } else {
        // 2. Otherwise: append "(?:", the escaped value, ")" and the modifier.
        result += "(?:";
        append_escaped_regexp_string(result, part.value);
        result += ")";
        result += modifier;
      }
      continue;
    }
    // 2. Assert: part's name is not the empty string.
    // 3. Append part's name to name list.
    name_list.push_back(part.name);
    // 4. Let regexp value be part's value.
    // 5. If part's type is "segment-wildcard", then set regexp value to the
    //    result of running generate a segment wildcard regexp given options.
    // 6. Otherwise if part's type is "full-wildcard", then set regexp value to
    //    full wildcard regexp value.
    std::string_view regexp_value = part.value;
    if (part.type == PartType::kSegmentWildcard) {
      regexp_value = segment_wildcard_regexp;
    } else if (part.type == PartType::kFullWildcard) {
      regexp_value = kFullWildcardRegexpValue;
    }
    // 7. If part's prefix is the empty string and part's suffix is the empty string:
    if (part.prefix.empty() && part.suffix.empty()) {
      // 1. If part's modifier is "none" or "optional", then append "(", regexp
      //    value, ")" and the modifier.
      if (part.modifier == PartModifier::kNone || part.modifier == PartModifier::kOptional) {
        result += "(";
        result += regexp_value;
        result += ")";
        result += modifier;
      } else {
        // 2. Otherwise append "((?:", regexp value, ")", the modifier and ")".
        result += "((?:";
        result += regexp_value;
        result += ")";
        result += modifier;
        result += ")";
      }
      continue;
    }
    // 8. If part's modifier is "none" or "optional": append "(?:", the escaped
    //    prefix, "(", regexp value, ")", the escaped suffix, ")" and the modifier.
    if (part.modifier == PartModifier::kNone || part.modifier == PartModifier::kOptional) {
      result += "(?:";
      append_escaped_regexp_string(result, part.prefix);
      result += "(";
      result += regexp_value;
      result += ")";
      append_escaped_regexp_string(result, part.suffix);
      result += ")";
      result += modifier;
      continue;
    }
    // 9. Assert: part's modifier is "zero-or-more" or "one-or-more".
    // 10. Assert: part's prefix is not the empty string or part's suffix is not
    //     the empty string.
    // 11.-21. Append "(?:", the escaped prefix, "((?:", regexp value, ")(?:",
    //     the escaped suffix, the escaped prefix, "(?:", regexp value, "))*)",
    //     the escaped suffix and ")".
    const std::string escaped_prefix = escape_a_regexp_string(part.prefix);
    const std::string escaped_suffix = escape_a_regexp_string(part.suffix);
    result += "(?:";
    result += escaped_prefix;
    result += "((?:";
    result += regexp_value;
    result += ")(?:";
    result += escaped_suffix;
    result += escaped_prefix;
    result += "(?:";
    result += regexp_value;
    result += "))*)";
    result += escaped_suffix;
    result += ")";
    // 22. If part's modifier is "zero-or-more" then append "?" to the end of result.
    if (part.modifier == PartModifier::kZeroOrMore) result += "?";
  }
  // 4. Append "$" to the end of result.
  result += "$";
  // 5. Return (result, name list).
  return RegularExpressionAndNameList{std::move(result), std::move(name_list)};
}

// https://urlpattern.spec.whatwg.org/#generate-a-pattern-string
std::string generate_a_pattern_string(const PartList& part_list, const Options& options) {
  // 1. Let result be the empty string.
  std::string result;
  const std::string_view prefix_code_point = code_point_string(options.prefix_code_point);
  // 2. Let index list be the result of getting the indices for part list.
  // 3. For each index of index list:
  for (std::size_t index = 0; index < part_list.size(); ++index) {
    // 1. Let part be part list[index].
    const Part& part = part_list[index];
    // 2. Let previous part be part list[index - 1] if index is greater than 0,
    //    otherwise let it be null.
    const Part* previous_part = index > 0 ? &part_list[index - 1] : nullptr;
    // 3. Let next part be part list[index + 1] if index is less than index
    //    list's size - 1, otherwise let it be null.
    const Part* next_part = index + 1 < part_list.size() ? &part_list[index + 1] : nullptr;
    // 4. If part's type is "fixed-text" then:
    if (part.type == PartType::kFixedText) {
      // 1. If part's modifier is "none" then append the escaped value.
      if (part.modifier == PartModifier::kNone) {
        append_escaped_pattern_string(result, part.value);
        continue;
      }
      // 2.-5. Append "{", the escaped value, "}" and the modifier.
      result += "{";
      append_escaped_pattern_string(result, part.value);
      result += "}";
      result += convert_a_modifier_to_a_string(part.modifier);
      continue;
    }
    // 5. Let custom name be true if part's name[0] is not an ASCII digit;
    //    otherwise false.
    const bool custom_name = !part.name.empty() && !is_ascii_digit(part.name[0]);
    // 6. Let needs grouping be true if at least one of the following are true:
    //    part's suffix is not the empty string; part's prefix is not the empty
    //    string and is not options's prefix code point.
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != prefix_code_point);
    // 7. If needs grouping is false; custom name is true; part's type is
    //    "segment-wildcard"; part's modifier is "none"; next part is not null;
    //    next part's prefix is the empty string; and next part's suffix is the
    //    empty string, then:
    if (!needs_grouping && custom_name && part.type == PartType::kSegmentWildcard &&
        part.modifier == PartModifier::kNone && next_part != nullptr &&
        next_part->prefix.empty() && next_part->suffix.empty()) {
      // 1. If next part's type is "fixed-text": set needs grouping to true if
      //    the result of running is a valid name code point given next part's
      //    value's first code point and the boolean false is true.
      // 2. Otherwise: set needs grouping to true if next part's name[0] is an
      //    ASCII digit.
      if (next_part->type == PartType::kFixedText) {
        needs_grouping = starts_with_name_code_point(next_part->value);
      } else {
        needs_grouping = !next_part->name.empty() && is_ascii_digit(next_part->name[0]);
      }
    }
    // 8. If needs grouping is false; part's prefix is the empty string;
    //    previous part is not null; previous part's type is "fixed-text"; and
    //    previous part's value's last code point is options's prefix code
    //    point, then set needs grouping to true.
    if (!needs_grouping && part.prefix.empty() && previous_part != nullptr &&
        previous_part->type == PartType::kFixedText && !previous_part->value.empty() &&
        options.prefix_code_point != '\0' &&
        previous_part->value.back() == options.prefix_code_point) {
      needs_grouping = true;
    }
    // 9. Assert: part's name is not the empty string or null.
    // 10. If needs grouping is true, then append "{" to the end of result.
    if (needs_grouping) result += "{";
    // 11. Append the result of running escape a pattern string given part's
    //     prefix to the end of result.
    append_escaped_pattern_string(result, part.prefix);
    // 12. If custom name is true: append ":" and part's name.
    if (custom_name) {
      result += ":";
      result += part.name;
    }
    // 13. If part's type is "regexp" then append "(", part's value and ")".
    if (part.type == PartType::kRegexp) {
      result += "(";
      result += part.value;
      result += ")";
    } else if (part.type == PartType::kSegmentWildcard && !custom_name) {
      // 14. Otherwise if part's type is "segment-wildcard" and custom name is
      //     false: append "(", the segment wildcard regexp and ")".
      result += "(";
      result += generate_a_segment_wildcard_regexp(options);
      result += ")";
    } else if (part.type == PartType::kFullWildcard) {
      // 15. Otherwise if part's type is "full-wildcard":
      //     1. If custom name is false and one of the following is true:
      //        previous part is null; previous part's type is "fixed-text";
      //        previous part's modifier is not "none"; needs grouping is true;
      //        or part's prefix is not the empty string, then append "*".
      //     2. Otherwise append "(", full wildcard regexp value and ")".
      if (!custom_name &&
          (previous_part == nullptr || previous_part->type == PartType::kFixedText ||
           previous_part->modifier != PartModifier::kNone || needs_grouping ||
           !part.prefix.empty())) {
        result += "*";
      } else {
        result += "(";
        result += kFullWildcardRegexpValue;
        result += ")";
      }
    }
    // 16. If part's type is "segment-wildcard"; custom name is true; part's
    //     suffix is not the empty string; and the result of running is a
    //     valid name code point given part's suffix's first code point and the
    //     boolean false is true, then append U+005C (\) to the end of result.
    if (part.type == PartType::kSegmentWildcard && custom_name && !part.suffix.empty() &&
        starts_with_name_code_point(part.suffix)) {
      result += "\\";
    }
    // 17. Append the result of running escape a pattern string given part's
    //     suffix to the end of result.
    append_escaped_pattern_string(result, part.suffix);
    // 18. If needs grouping is true, then append "}" to the end of result.
    if (needs_grouping) result += "}";
    // 19. Append the result of running convert a modifier to a string given
    //     part's modifier to the end of result.
    result += convert_a_modifier_to_a_string(part.modifier);
  }
  // 4. Return result.
  return result;
}

}  // namespace trellis::url
