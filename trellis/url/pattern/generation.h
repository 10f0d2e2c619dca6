#pragma once
// Part lists turned back into text: the regular expression that a component
// matches with, and the normalised pattern string that its getter returns
// (WHATWG URL Pattern Standard,
// https://urlpattern.spec.whatwg.org/#converting-part-lists-to-regular-expressions
// and #converting-part-lists-to-pattern-strings).
//
// The regular expression is ECMAScript source, as the standard writes it;
// ecmascript_regexp.h turns it into RE2's syntax.

#include <string>
#include <string_view>
#include <vector>

#include "trellis/url/pattern/parser.h"

namespace trellis::url {

// https://urlpattern.spec.whatwg.org/#full-wildcard-regexp-value
inline constexpr std::string_view kFullWildcardRegexpValue = ".*";

struct RegularExpressionAndNameList {
  std::string regular_expression;       // "^...$"
  std::vector<std::string> name_list;   // one name per capturing group, in order
};

// https://urlpattern.spec.whatwg.org/#generate-a-regular-expression-and-name-list
RegularExpressionAndNameList generate_a_regular_expression_and_name_list(
    const PartList& part_list, const Options& options);

// https://urlpattern.spec.whatwg.org/#generate-a-pattern-string
std::string generate_a_pattern_string(const PartList& part_list, const Options& options);

// https://urlpattern.spec.whatwg.org/#generate-a-segment-wildcard-regexp
std::string generate_a_segment_wildcard_regexp(const Options& options);

// https://urlpattern.spec.whatwg.org/#escape-a-regexp-string
std::string escape_a_regexp_string(std::string_view input);

// https://urlpattern.spec.whatwg.org/#escape-a-pattern-string
std::string escape_a_pattern_string(std::string_view input);

// The same two, appended to `result`.
void append_escaped_regexp_string(std::string& result, std::string_view input);
void append_escaped_pattern_string(std::string& result, std::string_view input);

// Whether escape_a_pattern_string(input) is `input` itself.
bool escaping_a_pattern_string_changes_nothing(std::string_view input);

// https://urlpattern.spec.whatwg.org/#convert-a-modifier-to-a-string
std::string_view convert_a_modifier_to_a_string(PartModifier modifier);

}  // namespace trellis::url
