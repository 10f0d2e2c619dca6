#pragma once
// The basic URL parser's state machine on its own. Internal to trellis/url.

#include <string_view>

#include "trellis/url/url.h"

namespace trellis::url {

// parse_url without the shortcut for plain special URLs
// (plain_special_url.h): every input through the state machine, for the
// tests that compare the two.
Result<Url, UrlError> parse_url_without_shortcut(std::string_view input, const Url* base = nullptr);

}  // namespace trellis::url
