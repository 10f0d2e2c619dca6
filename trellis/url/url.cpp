#include "trellis/url/url.h"

#include <cstring>
#include <memory>
#include <string>

#include "trellis/url/href_length.h"
#include "trellis/url/percent_encode.h"
#include "trellis/url/scheme.h"
#include "trellis/url/serialize_integer.h"
#include "trellis/url/url_record.h"

namespace trellis::url {

std::string debug_form(UrlError error) {
  switch (error) {
    case UrlError::kInvalidScheme: return "InvalidScheme";
    case UrlError::kMissingSchemeNonRelativeUrl: return "RelativeUrlWithoutBase";
    case UrlError::kHostMissing: return "HostMissing";
    case UrlError::kInvalidHost: return "InvalidHost";
    case UrlError::kInvalidPort: return "InvalidPort";
    case UrlError::kInvalidCredentials: return "InvalidCredentials";
    case UrlError::kInvalidStateOverride: return "InvalidStateOverride";
    case UrlError::kInputTooLong: return "InputTooLong";
  }
  return "UrlError(" + std::to_string(static_cast<int>(error)) + ")";
}

bool is_special_scheme(std::string_view scheme) {
  return scheme_kind(scheme) != SchemeKind::kNotSpecial;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  const std::uint32_t port = default_port_of(scheme_kind(scheme));
  if (port > 0xffff) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

void Url::Href::assign(std::string_view text) {
  const auto size = static_cast<std::uint32_t>(text.size());
  if (size <= kInline) {
    heap_.reset();
    if (size != 0) std::memcpy(inline_, text.data(), size);
  } else {
    heap_ = std::make_unique_for_overwrite<char[]>(size);
    std::memcpy(heap_.get(), text.data(), size);
  }
  size_ = size;
}

bool Url::is_special() const { return is_special_scheme(scheme()); }

namespace {

// A setter's value that could make the href outgrow its offsets: the setter
// leaves the URL as it is.
bool too_long_for(const Url& url, std::string_view value) {
  return !href_fits(value.size(), url.href().size());
}

}  // namespace

// https://url.spec.whatwg.org/#concept-url-origin, serialised
// (https://html.spec.whatwg.org/multipage/browsers.html#ascii-serialisation-of-an-origin).
std::string Url::origin() const {
  switch (scheme_kind(scheme())) {
    // "ftp", "http", "https", "ws", "wss": "Return the tuple origin (url's
    // scheme, url's host, url's port, null)." Its serialisation is the
    // scheme, "://", the host and, when the port is not null, ":" and the
    // port: the host getter's text.
    case SchemeKind::kFtp:
    case SchemeKind::kHttp:
    case SchemeKind::kHttps:
    case SchemeKind::kWs:
    case SchemeKind::kWss: {
      std::string out(scheme());
      out.append("://");
      out.append(host());
      return out;
    }
    // "file": "When in doubt, return a new opaque origin."
    case SchemeKind::kFile:
      return "null";
    case SchemeKind::kNotSpecial:
      break;
  }
  if (scheme() == "blob") {
    // 1. (There is no blob URL store, so the blob URL entry is null.)
    // 2. Let pathURL be the result of parsing the result of URL path
    //    serializing url.
    const Result<Url, UrlError> path_url = parse_url(pathname());
    // 3. If pathURL is failure, then return a new opaque origin.
    // 4. If pathURL's scheme is "http", "https", or "file", then return
    //    pathURL's origin.
    if (path_url) {
      const std::string_view path_scheme = path_url.value().scheme();
      if (path_scheme == "http" || path_scheme == "https" || path_scheme == "file") {
        return path_url.value().origin();
      }
    }
    // 5. Return a new opaque origin.
  }
  // Otherwise: "Return a new opaque origin."
  return "null";
}

// https://url.spec.whatwg.org/#dom-url-username
void Url::set_username(std::string_view value) {
  if (too_long_for(*this, value)) return;
  UrlRecord record = UrlRecord::from(*this);
  // 1. If this's URL cannot have a username/password/port, then return.
  if (record.cannot_have_username_password_port()) return;
  // 2. Set the username given this's URL and the given value: "set url's
  //    username to the result of running UTF-8 percent-encode on username
  //    using the userinfo percent-encode set."
  record.username.clear();
  utf8_percent_encode(record.username, value, kUserinfoSet);
  *this = record.to_url();
}

// https://url.spec.whatwg.org/#dom-url-password
void Url::set_password(std::string_view value) {
  if (too_long_for(*this, value)) return;
  UrlRecord record = UrlRecord::from(*this);
  // 1. If this's URL cannot have a username/password/port, then return.
  if (record.cannot_have_username_password_port()) return;
  // 2. Set the password given this's URL and the given value.
  record.password.clear();
  utf8_percent_encode(record.password, value, kUserinfoSet);
  *this = record.to_url();
}

// https://url.spec.whatwg.org/#dom-url-protocol
// "basic URL parse the given value, followed by U+003A (:), with this's URL
// as url and scheme start state as state override."
void Url::set_protocol(std::string_view value) {
  if (too_long_for(*this, value)) return;
  std::string input(value);
  input.push_back(':');
  (void)basic_url_parse(input, *this, State::kSchemeStart);
}

// https://url.spec.whatwg.org/#dom-url-host
void Url::set_host(std::string_view value) {
  // 1. If this's URL has an opaque path, then return.
  if (has_opaque_path_) return;
  // 2. Basic URL parse the given value with this's URL as url and host state
  //    as state override.
  (void)basic_url_parse(value, *this, State::kHost);
}

// https://url.spec.whatwg.org/#dom-url-hostname
void Url::set_hostname(std::string_view value) {
  if (has_opaque_path_) return;
  (void)basic_url_parse(value, *this, State::kHostname);
}

// https://url.spec.whatwg.org/#dom-url-port
void Url::set_port(std::string_view value) {
  UrlRecord record = UrlRecord::from(*this);
  // 1. If this's URL cannot have a username/password/port, then return.
  if (record.cannot_have_username_password_port()) return;
  // 2. If the given value is the empty string, then set this's URL's port to
  //    null.
  if (value.empty()) {
    record.port = kNone;
    *this = record.to_url();
    return;
  }
  // 3. Otherwise, basic URL parse the given value with this's URL as url and
  //    port state as state override.
  (void)basic_url_parse(value, *this, State::kPort);
}

// https://url.spec.whatwg.org/#dom-url-pathname
void Url::set_pathname(std::string_view value) {
  // 1. If this's URL has an opaque path, then return.
  if (has_opaque_path_ || too_long_for(*this, value)) return;
  // 2. Empty this's URL's path.
  UrlRecord record = UrlRecord::from(*this);
  record.path.clear();
  *this = record.to_url();
  // 3. Basic URL parse the given value with this's URL as url and path start
  //    state as state override.
  (void)basic_url_parse(value, *this, State::kPathStart);
}

// https://url.spec.whatwg.org/#dom-url-search
void Url::set_search(std::string_view value) {
  if (too_long_for(*this, value)) return;
  UrlRecord record = UrlRecord::from(*this);
  // 2. If the given value is the empty string, then set url's query to null,
  //    ... and return.
  if (value.empty()) {
    record.has_query = false;
    record.query.clear();
    *this = record.to_url();
    return;
  }
  // 3. Let input be the given value with a single leading U+003F (?)
  //    removed, if any.
  if (value.front() == '?') value.remove_prefix(1);
  // 4. Set url's query to the empty string.
  record.has_query = true;
  record.query.clear();
  *this = record.to_url();
  // 5. Basic URL parse input with url as url and query state as state
  //    override.
  (void)basic_url_parse(value, *this, State::kQuery);
}

// https://url.spec.whatwg.org/#dom-url-hash
void Url::set_hash(std::string_view value) {
  if (too_long_for(*this, value)) return;
  UrlRecord record = UrlRecord::from(*this);
  // 1. If the given value is the empty string, then set this's URL's
  //    fragment to null and return.
  if (value.empty()) {
    record.has_fragment = false;
    record.fragment.clear();
    *this = record.to_url();
    return;
  }
  // 2. Let input be the given value with a single leading U+0023 (#)
  //    removed, if any.
  if (value.front() == '#') value.remove_prefix(1);
  // 3. Set this's URL's fragment to the empty string.
  record.has_fragment = true;
  record.fragment.clear();
  *this = record.to_url();
  // 4. Basic URL parse input with this's URL as url and fragment state as
  //    state override.
  (void)basic_url_parse(value, *this, State::kFragment);
}

UrlRecord UrlRecord::from(const Url& url) {
  UrlRecord record;
  record.scheme = url.scheme();
  record.username = url.username();
  record.password = url.password();
  record.has_host = url.has_host_;
  record.host = url.hostname();
  record.port = url.port_;
  record.has_opaque_path = url.has_opaque_path_;
  record.path = url.pathname();
  record.has_query = url.has_query();
  if (record.has_query) {
    const std::string_view search = url.search();
    if (!search.empty()) record.query = search.substr(1);
  }
  record.has_fragment = url.has_fragment();
  if (record.has_fragment) {
    const std::string_view hash = url.hash();
    if (!hash.empty()) record.fragment = hash.substr(1);
  }
  return record;
}

// https://url.spec.whatwg.org/#concept-url-serializer
Url UrlRecord::to_url() const {
  Url url;
  std::string out;
  out.reserve(serialized_size_bound());
  const auto offset = [&out] { return static_cast<std::uint32_t>(out.size()); };
  // 1. Let output be url's scheme and U+003A (:) concatenated.
  out.append(scheme);
  url.scheme_end_ = offset();
  out.push_back(':');
  url.username_end_ = url.host_start_ = url.host_end_ = offset();
  // 2. If url's host is non-null:
  url.has_host_ = has_host;
  if (has_host) {
    // 1. Append "//" to output.
    out.append("//");
    // 2. If url includes credentials, then: append url's username; if url's
    //    password is not the empty string, append U+003A (:) and url's
    //    password; append U+0040 (@).
    out.append(username);
    url.username_end_ = offset();
    if (includes_credentials()) {
      if (!password.empty()) {
        out.push_back(':');
        out.append(password);
      }
      out.push_back('@');
    }
    // 3. Append url's host, serialized, to output.
    url.host_start_ = offset();
    out.append(host);
    url.host_end_ = offset();
    // 4. If url's port is non-null, append U+003A (:) followed by url's port,
    //    serialized, to output.
    if (port <= 0xffff) {
      out.push_back(':');
      serialize_integer(port, out);
      url.port_ = port;
    }
  } else if (!has_opaque_path && path.size() > 1 && path[0] == '/' && path[1] == '/') {
    // 3. If url's host is null, url does not have an opaque path, url's
    //    path's size is greater than 1, and url's path[0] is the empty
    //    string, then append U+002F (/) followed by U+002E (.) to output.
    out.append("/.");
  }
  // 4. Append the result of URL path serializing url to output.
  url.has_opaque_path_ = has_opaque_path;
  url.pathname_start_ = offset();
  out.append(path);
  // 5. If url's query is non-null, append U+003F (?), followed by url's
  //    query, to output.
  if (has_query) {
    url.query_start_ = offset();
    out.push_back('?');
    out.append(query);
  }
  // 6. If exclude fragment is false and url's fragment is non-null, then
  //    append U+0023 (#), followed by url's fragment, to output.
  if (has_fragment) {
    url.fragment_start_ = offset();
    out.push_back('#');
    out.append(fragment);
  }
  url.href_.assign(out);
  return url;
}

// https://url.spec.whatwg.org/#api-url-parser
Result<Url, UrlError> parse_url(std::string_view input, std::string_view base) {
  // 2. If base is non-null: 1. Set parsedBase to the result of running the
  //    basic URL parser on base. 2. If parsedBase is failure, then return
  //    failure.
  Result<Url, UrlError> parsed_base = parse_url(base);
  if (!parsed_base) return Err(parsed_base.error());
  // 3. Return the result of running the basic URL parser on url with
  //    parsedBase.
  return parse_url(input, &parsed_base.value());
}

}  // namespace trellis::url
