#pragma once
// Compiling a capability's remote URL pattern into the `Remote` origin of a
// grant.
//
// The text is a WHATWG URL Pattern constructor string, read with no base URL
// and compiled with the standard's default options, after three adjustments
// that make a pattern which names only an origin admit every page of it: an
// absent or empty search and hash, and an absent, empty or "/" pathname,
// become "*". So "https://example.com" admits https://example.com/a?b#c,
// while "https://example.com/api/*" admits only paths below "/api/".

#include <optional>
#include <string>
#include <string_view>

#include "trellis/acl/resolved_access_table.h"
#include "trellis/base/result.h"
#include "trellis/url/url.h"
#include "trellis/url/pattern/url_pattern_error.h"

namespace trellis::acl {

struct RemotePatternError {
  enum class Kind : std::uint8_t {
    kNoScheme,        // the text names no scheme, and there is no base to take one from
    kInvalidPattern,  // the URL Pattern library refused the text; see `cause`
  };
  Kind kind;
  std::string pattern_text;
  std::optional<url::UrlPatternError> cause;

  friend bool operator==(const RemotePatternError&, const RemotePatternError&) = default;
};
// The library's own form for a refused pattern, MissingScheme("...") otherwise.
std::string debug_form(const RemotePatternError& error);

Result<RemoteOrigin, RemotePatternError> compile_url_pattern(std::string_view pattern_text);

// Whether `caller_url` passes the origin's compiled pattern, all eight
// components tested; a test that cannot be carried out is no match.
bool remote_origin_admits(const RemoteOrigin& origin, const url::Url& caller_url);

}  // namespace trellis::acl
