#pragma once
// A URL pattern written as one text, split into its components (WHATWG URL
// Pattern Standard, https://urlpattern.spec.whatwg.org/#constructor-string-parsing).
//
//   parse_constructor_string("https://*.example.com/api/*")
//     -> protocol "https", hostname "*.example.com", port "", pathname "/api/*"
//
// The result holds pattern strings, not yet compiled: a caller may adjust it
// before UrlPattern::create(const UrlPatternInit&) compiles it. Absent
// components stay absent (create makes them "*").

#include <string_view>

#include "trellis/base/result.h"
#include "trellis/url/pattern/url_pattern_error.h"
#include "trellis/url/pattern/url_pattern_init.h"

namespace trellis::url {

// https://urlpattern.spec.whatwg.org/#parse-a-constructor-string
// An error only where compiling the protocol fails (its special-scheme test).
Result<UrlPatternInit, UrlPatternError> parse_constructor_string(std::string_view input);

}  // namespace trellis::url
