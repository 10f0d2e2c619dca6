/*
 * Compiles capability URL-pattern text into a remote origin that holds a shared compiled pattern.
 * It also tests caller URLs against that origin and renders compile errors in debug form.
 */
#include "trellis/acl/remote_url_pattern.h"

#include <memory>
#include <utility>

#include "trellis/base/debug_form.h"
#include "trellis/url/pattern/constructor_string_parser.h"
#include "trellis/url/pattern/url_pattern.h"

namespace trellis::acl {
namespace {

bool absent_or_empty(const std::optional<std::string>& component) {
  return !component || component->empty();
}

// Every library refusal becomes kInvalidPattern, carrying the library's error as its cause.
RemotePatternError refused(std::string_view pattern_text, url::UrlPatternError cause) {
  return RemotePatternError{RemotePatternError::Kind::kInvalidPattern, std::string(pattern_text),
                            std::move(cause)};
}

}  // namespace

std::string debug_form(const RemotePatternError& error) {
  if (error.cause) return url::debug_form(*error.cause);
  return wrapped_debug_form("MissingScheme", trellis::debug_form(std::string_view(error.pattern_text)));
}

Result<RemoteOrigin, RemotePatternError> compile_url_pattern(std::string_view pattern_text) {
  // The text is parsed with no base URL, so every component comes from the text alone.
  auto parsed = url::parse_constructor_string(pattern_text);
  if (!parsed) return Err(refused(pattern_text, std::move(parsed).error()));
  url::UrlPatternInit& init = parsed.value();

  // There is no base URL to take a scheme from.
  if (!init.protocol) {
    // A missing scheme has no library cause, which is why debug_form falls back to MissingScheme
    // for it.
    return Err(RemotePatternError{RemotePatternError::Kind::kNoScheme, std::string(pattern_text),
                                  std::nullopt});
  }
  // A pattern that stops at its origin (or at "/") admits every page there.
  if (absent_or_empty(init.search)) init.search = "*";
  if (absent_or_empty(init.hash)) init.hash = "*";
  if (absent_or_empty(init.pathname) || *init.pathname == "/") init.pathname = "*";

  // The compiled pattern is shared, so each copy of a grant reuses this one compile.
  auto compiled = url::UrlPattern::create_shared(std::move(init));
  if (!compiled) return Err(refused(pattern_text, std::move(compiled).error()));
  return RemoteOrigin{std::string(pattern_text), std::move(compiled).value()};
}

bool remote_origin_admits(const RemoteOrigin& origin, const url::Url& caller_url) {
  // An origin with no compiled pattern, such as a default-constructed one, admits no caller.
  return origin.compiled_pattern != nullptr && origin.compiled_pattern->test(caller_url);
}

}  // namespace trellis::acl
