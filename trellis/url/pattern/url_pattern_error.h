#pragma once
// Why a URL pattern could not be made, or why a match call was malformed: the
// cases where the WHATWG URL Pattern Standard throws a TypeError.
//
//   auto pattern = UrlPattern::create("https://example.com/:id(\\d+");
//   if (!pattern) print_error_line(debug_form(pattern.error()));

#include <cstdint>
#include <string>
#include <string_view>

namespace trellis::url {

struct UrlPatternError {
  enum class Kind : std::uint8_t {
    kInvalidPattern,     // the pattern syntax itself (tokens, groups, names)
    kInvalidRegExp,      // a custom regular expression that ECMAScript rejects
    kUnsupportedRegExp,  // valid ECMAScript, but beyond what RE2 can match
    kInvalidComponent,   // fixed text that the URL parser rejects for its component
    kInvalidBaseUrl,     // a base URL that does not parse
    kInvalidArguments,   // a combination of arguments the standard refuses
  };

  Kind kind;
  std::string message;  // one sentence, naming the offending text

  friend bool operator==(const UrlPatternError&, const UrlPatternError&) = default;
};

// `text` in double quotes for a message; a long text is cut after its first
// 100 code points and "..." stands for the rest.
std::string quoted(std::string_view text);

// The error with `context` (which component, which text) before its message.
UrlPatternError with_context(UrlPatternError error, std::string_view context);

// "InvalidRegExp" and so on.
const char* kind_name(UrlPatternError::Kind kind);

// UrlPatternError(InvalidRegExp, "...") for unwrap and panic texts.
std::string debug_form(const UrlPatternError& error);

}  // namespace trellis::url
