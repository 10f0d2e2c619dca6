#pragma once
// Where a page's command call comes from, as the dispatch determines it:
// a page of the application's own origin, or a remote page with its address.

#include <optional>
#include <utility>

#include "trellis/url/url.h"

namespace trellis::acl {

class CallerOrigin {
 public:
  static CallerOrigin local() { return CallerOrigin(std::nullopt); }
  // The calling page's address as the bridge read it (PageCallMessage's
  // caller_url says how each transport tells it).
  static CallerOrigin remote(url::Url caller_url) { return CallerOrigin(std::move(caller_url)); }

  bool is_local() const { return !caller_url_.has_value(); }
  // The remote caller's address; null for a local caller.
  const url::Url* caller_url() const { return caller_url_ ? &*caller_url_ : nullptr; }

 private:
  explicit CallerOrigin(std::optional<url::Url> caller_url) : caller_url_(std::move(caller_url)) {}
  std::optional<url::Url> caller_url_;
};

}  // namespace trellis::acl
