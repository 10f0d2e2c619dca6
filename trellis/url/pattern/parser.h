#pragma once
// Pattern strings parsed into part lists (WHATWG URL Pattern Standard,
// https://urlpattern.spec.whatwg.org/#parsing-pattern-strings).
//
//   parse_pattern_string("/books/:id?", pathname_options(), canonicalize_pathname)
//     -> fixed-text "/books", segment-wildcard "id" with prefix "/", optional

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "trellis/base/result.h"
#include "trellis/url/pattern/url_pattern_error.h"

namespace trellis::url {

// https://urlpattern.spec.whatwg.org/#part-type
enum class PartType : std::uint8_t {
  kFixedText,        // plain text
  kRegexp,           // a group with a custom regular expression
  kSegmentWildcard,  // ":name": code points up to the next delimiter
  kFullWildcard,     // "*": all code points, greedily
};

// https://urlpattern.spec.whatwg.org/#part-modifier
enum class PartModifier : std::uint8_t { kNone, kOptional, kZeroOrMore, kOneOrMore };

// https://urlpattern.spec.whatwg.org/#part
struct Part {
  PartType type = PartType::kFixedText;
  PartModifier modifier = PartModifier::kNone;
  std::string value;   // fixed text, or the custom regular expression
  std::string name;    // the group name ("0", "1", ... when unnamed)
  std::string prefix;  // fixed text before the group, optional with it
  std::string suffix;  // fixed text after the group

  friend bool operator==(const Part&, const Part&) = default;
};
using PartList = std::vector<Part>;

// https://urlpattern.spec.whatwg.org/#options
// The delimiter and prefix code points are ASCII: one character or none ('\0').
struct Options {
  char delimiter_code_point = '\0';
  char prefix_code_point = '\0';
  bool ignore_case = false;
};

// https://urlpattern.spec.whatwg.org/#default-options
inline constexpr Options kDefaultOptions{};
// https://urlpattern.spec.whatwg.org/#hostname-options
inline constexpr Options kHostnameOptions{'.', '\0', false};
// https://urlpattern.spec.whatwg.org/#pathname-options
inline constexpr Options kPathnameOptions{'/', '/', false};

// https://urlpattern.spec.whatwg.org/#encoding-callback
// Validates and encodes a fixed-text piece of a pattern string.
using EncodingCallback = Result<std::string, UrlPatternError> (*)(std::string_view input);

// https://urlpattern.spec.whatwg.org/#parse-a-pattern-string
Result<PartList, UrlPatternError> parse_pattern_string(std::string_view input,
                                                       const Options& options,
                                                       EncodingCallback encoding_callback);

}  // namespace trellis::url
