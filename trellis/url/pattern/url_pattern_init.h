#pragma once
// URLPatternInit: a URL pattern (or, when matching, a URL) given component by
// component (WHATWG URL Pattern Standard,
// https://urlpattern.spec.whatwg.org/#dictdef-urlpatterninit). An absent
// member is std::nullopt; an empty one is the empty string.
//
//   UrlPatternInit init;
//   init.pathname = "/books/:id";
//   init.base_url = "https://example.com";

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "trellis/base/result.h"
#include "trellis/url/pattern/url_pattern_error.h"

namespace trellis::url {

struct UrlPatternInit {
  std::optional<std::string> protocol;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> hostname;
  std::optional<std::string> port;
  std::optional<std::string> pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
  std::optional<std::string> base_url;

  friend bool operator==(const UrlPatternInit&, const UrlPatternInit&) = default;
};

// The eight components in the standard's order, as member pointers, for code
// that treats them alike.
inline constexpr std::optional<std::string> UrlPatternInit::*kUrlPatternInitComponents[] = {
    &UrlPatternInit::protocol, &UrlPatternInit::username, &UrlPatternInit::password,
    &UrlPatternInit::hostname, &UrlPatternInit::port,     &UrlPatternInit::pathname,
    &UrlPatternInit::search,   &UrlPatternInit::hash,
};

// The "type" argument of processing: a pattern's init keeps its texts as
// pattern strings; a URL's init is canonicalised like a URL.
enum class InitType : std::uint8_t { kPattern, kUrl };

// The defaults that processing starts from (the standard passes each as a
// string or null).
struct InitDefaults {
  std::optional<std::string_view> protocol;
  std::optional<std::string_view> username;
  std::optional<std::string_view> password;
  std::optional<std::string_view> hostname;
  std::optional<std::string_view> port;
  std::optional<std::string_view> pathname;
  std::optional<std::string_view> search;
  std::optional<std::string_view> hash;
};

// https://urlpattern.spec.whatwg.org/#process-a-urlpatterninit
Result<UrlPatternInit, UrlPatternError> process_a_url_pattern_init(UrlPatternInit init,
                                                                   InitType type,
                                                                   const InitDefaults& defaults);

// https://urlpattern.spec.whatwg.org/#is-an-absolute-pathname
bool is_an_absolute_pathname(std::string_view input, InitType type);

}  // namespace trellis::url
