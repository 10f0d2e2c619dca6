#pragma once
// A URL record as separate components, the form the state-override parses
// and the setters change before the record is serialised again. Internal to
// trellis/url; the parser of whole URLs writes the serialisation directly.

#include <cstddef>
#include <cstdint>
#include <string>

#include "trellis/url/scheme.h"
#include "trellis/url/url.h"

namespace trellis::url {

struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  bool has_host = false;
  std::string host;  // serialised
  static constexpr std::uint32_t kNullPort = 0xffffffffu;

  std::uint32_t port = kNullPort;  // null when > 65535
  bool has_opaque_path = false;
  std::string path;  // serialised: "/a/b" for a list, the text of an opaque path
  bool has_query = false;
  std::string query;
  bool has_fragment = false;
  std::string fragment;

  static UrlRecord from(const Url& url);
  // https://url.spec.whatwg.org/#concept-url-serializer, with the offsets.
  Url to_url() const;
  // At least the length of to_url()'s href.
  std::size_t serialized_size_bound() const {
    return scheme.size() + username.size() + password.size() + host.size() + path.size() +
           query.size() + fragment.size() + 16;
  }

  SchemeKind kind() const { return scheme_kind(scheme); }
  bool is_special() const { return kind() != SchemeKind::kNotSpecial; }
  // https://url.spec.whatwg.org/#include-credentials
  bool includes_credentials() const { return !username.empty() || !password.empty(); }
  // https://url.spec.whatwg.org/#cannot-have-a-username-password-port
  bool cannot_have_username_password_port() const {
    return !has_host || host.empty() || scheme == "file";
  }
};

}  // namespace trellis::url
