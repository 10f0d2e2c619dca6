/*
 * Builds the texts of UrlPatternError: readable names for its kinds, quoting of offending text
 * with a length cap, prefixing of context onto a message, and the debug form that joins kind and
 * message. The functions do not depend on one another's state, so messages built with quoted and
 * with_context come out unchanged in debug_form.
 */
#include "trellis/url/pattern/url_pattern_error.h"

#include "trellis/base/debug_form.h"

namespace trellis::url {

const char* kind_name(UrlPatternError::Kind kind) {
  switch (kind) {
    case UrlPatternError::Kind::kInvalidPattern: return "InvalidPattern";
    case UrlPatternError::Kind::kInvalidRegExp: return "InvalidRegExp";
    case UrlPatternError::Kind::kUnsupportedRegExp: return "UnsupportedRegExp";
    case UrlPatternError::Kind::kInvalidComponent: return "InvalidComponent";
    case UrlPatternError::Kind::kInvalidBaseUrl: return "InvalidBaseUrl";
    case UrlPatternError::Kind::kInvalidArguments: return "InvalidArguments";
  }
  // The switch covers all six enumerators, so this is reached only for a value outside them.
  return "Unknown";
}

std::string quoted(std::string_view text) {
  constexpr std::size_t kMaxCodePoints = 100;
  std::size_t end = 0;
  std::size_t code_points = 0;
  // The cut counts code points by their lead bytes, so a 150-byte ASCII text stops at end 100 and
  // gets "..." added, and no multibyte character is split.
  while (end < text.size() && code_points < kMaxCodePoints) {
    ++end;
    // Continuation bytes belong to the code point before them.
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    ++code_points;
  }
  std::string out = "\"";
  out += text.substr(0, end);
  if (end < text.size()) out += "...";
  out += '"';
  return out;
}

UrlPatternError with_context(UrlPatternError error, std::string_view context) {
  // The kind is kept and only the message grows: context "pathname" with message "bad text" gives
  // "pathname: bad text".
  error.message = std::string(context) + ": " + error.message;
  return error;
}

std::string debug_form(const UrlPatternError& error) {
  std::string inner = kind_name(error.kind);
  inner += ", ";
  inner += trellis::debug_form(error.message);
  return wrapped_debug_form("UrlPatternError", inner);
}

}  // namespace trellis::url
