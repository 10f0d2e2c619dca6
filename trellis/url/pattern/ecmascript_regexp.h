#pragma once
// ECMAScript regular expressions (the "v" flag form that URL patterns compile
// with) translated into RE2's syntax, which matches in time linear in the
// input.
//
//   translate_ecmascript_regexp("^\\/(\\d+)$", false) -> "^\\x{2F}([\\x{30}-\\x{39}]+)$"
//
// The translation keeps what the ECMAScript text means, not how it is
// written: character classes (v-flag set operations, \q{...} strings,
// \p{...} properties through ICU) are computed into explicit ranges, "."
// excludes the four line terminators, \s is ECMAScript's white space.
// Only plain "(...)" groups capture; named groups become non-capturing,
// because URL patterns report only their own parts' groups.
//
// An ECMAScript SyntaxError is kInvalidRegExp; what RE2 cannot express
// (lookaround, backreferences, "m" modifiers around ^ and $, counted
// repetition above 1000) is kUnsupportedRegExp.

#include <string>
#include <string_view>

#include "trellis/base/result.h"
#include "trellis/url/pattern/url_pattern_error.h"

namespace trellis::url {

struct TranslatedRegExp {
  std::string re2_pattern;
  int capture_count = 0;  // capturing groups in re2_pattern
};

Result<TranslatedRegExp, UrlPatternError> translate_ecmascript_regexp(std::string_view source,
                                                                     bool ignore_case);

}  // namespace trellis::url
