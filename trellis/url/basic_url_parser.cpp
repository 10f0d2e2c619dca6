// The basic URL parser (https://url.spec.whatwg.org/#concept-basic-url-parser)
// for a whole URL, without url and state override (state_override.cpp has
// those).
//
// The parse writes the URL's serialisation in one pass:
// the standard's states produce the components in the order in which they
// are serialised, so each state appends its component to the href buffer
// and records where it starts. The standard's buffer is a range of the input
// or the text already written, never a string of its own. Components that come
// from the base URL are copied from the base's href.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "trellis/url/basic_url_parser.h"
#include "trellis/url/host.h"
#include "trellis/url/href_length.h"
#include "trellis/url/href_writer.h"
#include "trellis/url/parser_states.h"
#include "trellis/url/percent_encode.h"
#include "trellis/url/plain_special_url.h"
#include "trellis/url/scan.h"
#include "trellis/url/scheme.h"
#include "trellis/url/serialize_integer.h"
#include "trellis/url/url.h"

namespace trellis::url {

using namespace parser;

// The parse of a whole URL, with an optional base, writing the new URL's
// href and offsets.
class UrlParser {
 public:
  UrlParser(std::string_view input, const Url* base, Url& url)
      : input_(input),
        base_(base),
        url_(url),
        out_(url.href_.inline_buffer(), Url::Href::kInline) {}

  // https://url.spec.whatwg.org/#concept-basic-url-parser without url and
  // state override.
  std::optional<UrlError> run();

 private:
  // Each state's function runs the states that follow it, to the end of the
  // input, so a state's outcome is the parse's.
  enum class Outcome : std::uint8_t { kDone, kFailure };

  SchemeKind base_kind() const { return scheme_kind(base_->scheme()); }

  int c(std::size_t at) const {
    return at < input_.size() ? static_cast<unsigned char>(input_[at]) : kEof;
  }
  std::uint32_t offset() const { return static_cast<std::uint32_t>(out_.size()); }
  Outcome fail(UrlError error) {
    error_ = error;
    return Outcome::kFailure;
  }

  void set_scheme(std::string_view lower_scheme);
  void set_scheme_written();
  void set_scheme_written(SchemeKind kind);
  void set_known_scheme(std::string_view lower_scheme, SchemeKind kind);
  void copy_base_scheme();
  void copy_base_authority();
  void copy_base_path();
  void copy_base_query();
  void start_authority();
  [[nodiscard]] bool append_host(std::string_view buffer, bool is_opaque);
  void start_path() { url_.pathname_start_ = offset(); }
  void start_query() {
    url_.query_start_ = offset();
    out_.push_back('?');
  }
  void start_fragment() {
    url_.fragment_start_ = offset();
    out_.push_back('#');
  }

  Outcome scheme_start_state();
  Outcome no_scheme_state();
  Outcome special_relative_or_authority_state();
  Outcome path_or_authority_state();
  Outcome relative_state();
  Outcome relative_slash_state();
  Outcome special_authority_slashes_state();
  Outcome special_authority_ignore_slashes_state();
  Outcome authority_state();
  std::optional<Outcome> special_authority_without_credentials();
  Outcome host_state();
  Outcome port_state();
  Outcome file_state();
  Outcome file_slash_state();
  Outcome file_host_state();
  Outcome path_start_state();
  Outcome path_state();
  Outcome after_path();
  Outcome opaque_path_state();
  Outcome query_state();
  Outcome fragment_state();
  void finish();

  std::string_view input_;
  const Url* base_;
  Url& url_;
  HrefWriter out_;
  std::size_t pointer_ = 0;
  SchemeKind kind_ = SchemeKind::kNotSpecial;
  bool special_ = false;
  UrlError error_ = UrlError::kInvalidScheme;
};

std::optional<UrlError> UrlParser::run() {
  // 9. Keep running the following state machine by switching on state.
  if (scheme_start_state() == Outcome::kFailure) return error_;
  finish();
  // The input's length was checked; this holds whatever a host's mapping
  // makes of it.
  if (out_.size() > kMaxHrefLength) return UrlError::kInputTooLong;
  const auto size = static_cast<std::uint32_t>(out_.size());
  if (std::unique_ptr<char[]> heap = out_.take_heap()) {
    url_.href_.adopt(std::move(heap), size);
  } else {
    url_.href_.set_inline_size(size);
  }
  return std::nullopt;
}

// Writes the scheme and ":"; the URL has no host until an authority starts.
void UrlParser::set_scheme(std::string_view lower_scheme) {
  out_.append(lower_scheme);
  set_scheme_written();
}

// The scheme is the whole of out_: ":" follows it.
void UrlParser::set_scheme_written() { set_scheme_written(scheme_kind(out_.view())); }

void UrlParser::set_known_scheme(std::string_view lower_scheme, SchemeKind kind) {
  out_.append(lower_scheme);
  set_scheme_written(kind);
}

void UrlParser::set_scheme_written(SchemeKind kind) {
  url_.scheme_end_ = offset();
  kind_ = kind;
  special_ = kind_ != SchemeKind::kNotSpecial;
  out_.push_back(':');
  url_.username_end_ = url_.host_start_ = url_.host_end_ = url_.pathname_start_ = offset();
}

void UrlParser::copy_base_scheme() { set_scheme(base_->scheme()); }

// The base's username, password, host and port, after the same scheme: its
// href up to the path, so its offsets hold for the new URL too.
void UrlParser::copy_base_authority() {
  const Url& base = *base_;
  if (!base.has_host_) return;
  out_.append(base.href_.view().substr(base.scheme_end_ + 1,
                                                  base.pathname_start_ - (base.scheme_end_ + 1)));
  url_.has_host_ = true;
  url_.username_end_ = base.username_end_;
  url_.host_start_ = base.host_start_;
  url_.host_end_ = base.host_end_;
  url_.port_ = base.port_;
}

void UrlParser::copy_base_path() {
  start_path();
  out_.append(base_->pathname());
}

void UrlParser::copy_base_query() {
  if (!base_->has_query()) return;
  const std::string_view search = base_->search();
  start_query();
  if (!search.empty()) out_.append(search.substr(1));
}

// The host is about to be set: "//" and the start of the credentials.
void UrlParser::start_authority() {
  out_.append("//");
  url_.has_host_ = true;
  url_.username_end_ = url_.host_start_ = url_.host_end_ = offset();
}

// The host parser's serialisation of `buffer`, after what is written.
// https://url.spec.whatwg.org/#concept-host-parser
// The usual hosts are written straight to the href, the others go through
// parse_host (host.h): an IPv6 address, a domain with "%" or non-ASCII bytes.
bool UrlParser::append_host(std::string_view buffer, bool is_opaque) {
  // 1. If input starts with U+005B ([), then: ... (parse_host)
  if (buffer.empty() || buffer[0] != '[') {
    const std::size_t start = out_.size();
    if (is_opaque) {
      // 2. If isOpaque is true, then return the result of opaque-host
      //    parsing input.
      // https://url.spec.whatwg.org/#concept-opaque-host-parser 1. If input
      // contains a forbidden host code point, ... return failure. 4. Return
      // the result of running UTF-8 percent-encode on input using the C0
      // control percent-encode set.
      for (char ch : buffer) {
        if (kForbiddenHostCodePoints.contains(ch)) return false;
      }
      utf8_percent_encode(out_, buffer, kC0ControlSet);
      return true;
    }
    // 5-7. For ASCII without "%", the percent-decoding and UTF-8 decoding
    // leave the buffer as it is, and the domain parser lowercases it and
    // fails on a forbidden domain code point: the table does both, and its
    // 0 (a forbidden, non-ASCII or "%" byte) leaves the buffer to
    // parse_host.
    out_.append(buffer);
    char* host = out_.data() + start;
    std::size_t i = 0;
    for (; i < buffer.size(); ++i) {
      const char lower = kDomainLowerOrForbidden.map[static_cast<unsigned char>(host[i])];
      if (lower == 0) break;
      host[i] = lower;
    }
    if (i == buffer.size() && i != 0) {
      // 8. If asciiDomain ends in a number, then return the result of IPv4
      //    parsing asciiDomain.
      const std::string_view ascii_domain(host, buffer.size());
      if (ends_in_a_number(ascii_domain)) {
        const std::optional<std::uint32_t> address = parse_ipv4(ascii_domain);
        out_.resize(start);
        if (!address) return false;
        serialize_ipv4(*address, out_);
      }
      // 9. Return asciiDomain.
      return true;
    }
    out_.resize(start);
  }
  std::string host;
  if (!parse_host(buffer, is_opaque, host)) return false;
  out_.append(host);
  return true;
}

// https://url.spec.whatwg.org/#scheme-start-state
UrlParser::Outcome UrlParser::scheme_start_state() {
  // 1. If c is an ASCII alpha, append c, lowercased, to buffer, and set state
  //    to scheme state.
  // 2. Otherwise, if state override is not given, set state to no scheme
  //    state and decrease pointer by 1.
  if (!is_ascii_alpha(c(0))) return no_scheme_state();
  // The usual start, "https://" or "http://": the scheme state and the
  // special relative or authority, or authority slashes, state at once, both
  // of which go on to the special authority ignore slashes state.
  if (input_.size() >= 8 && std::memcmp(input_.data(), "https://", 8) == 0) {
    set_known_scheme("https", SchemeKind::kHttps);
    pointer_ = 8;
    return special_authority_ignore_slashes_state();
  }
  if (input_.size() >= 7 && std::memcmp(input_.data(), "http://", 7) == 0) {
    set_known_scheme("http", SchemeKind::kHttp);
    pointer_ = 7;
    return special_authority_ignore_slashes_state();
  }
  // https://url.spec.whatwg.org/#scheme-state
  // 1. If c is an ASCII alphanumeric, U+002B (+), U+002D (-), or U+002E (.),
  //    append c, lowercased, to buffer.
  const std::size_t size = input_.size();
  std::size_t end = 1;
  bool upper = input_[0] != ascii_lower(input_[0]);
  while (end < size) {
    const char lower = kSchemeLower.map[static_cast<unsigned char>(input_[end])];
    if (lower == 0) break;
    upper = upper || lower != input_[end];
    ++end;
  }
  // 3. Otherwise, if state override is not given, set buffer to the empty
  //    string, state to no scheme state, and start over (from the first code
  //    point in input).
  if (c(end) != ':') return no_scheme_state();
  // 2. Otherwise, if c is U+003A (:), then: 2. Set url's scheme to buffer.
  out_.append(input_.data(), end);
  if (upper) {
    for (std::size_t i = 0; i < end; ++i) out_[i] = ascii_lower(out_[i]);
  }
  set_scheme_written();
  pointer_ = end + 1;  // c is now the code point after ":"
  // 5. If url's scheme is "file", then: ... Set state to file state.
  if (kind_ == SchemeKind::kFile) return file_state();
  // 6. Otherwise, if url is special, base is non-null, and base's scheme is
  //    url's scheme: ... Set state to special relative or authority state.
  if (special_ && base_ != nullptr && base_kind() == kind_) {  // special schemes are their kinds
    return special_relative_or_authority_state();
  }
  // 7. Otherwise, if url is special, set state to special authority slashes
  //    state.
  if (special_) return special_authority_slashes_state();
  // 8. Otherwise, if remaining starts with an U+002F (/), set state to path
  //    or authority state and increase pointer by 1.
  if (c(pointer_) == '/') {
    ++pointer_;
    return path_or_authority_state();
  }
  // 9. Otherwise, set url's path to the empty string and set state to opaque
  //    path state.
  url_.has_opaque_path_ = true;
  return opaque_path_state();
}

// https://url.spec.whatwg.org/#no-scheme-state
UrlParser::Outcome UrlParser::no_scheme_state() {
  pointer_ = 0;
  const int ch = c(0);
  // 1. If base is null, or base has an opaque path and c is not U+0023 (#),
  //    missing-scheme-non-relative-URL validation error, return failure.
  if (base_ == nullptr || (base_->has_opaque_path_ && ch != '#')) {
    return fail(UrlError::kMissingSchemeNonRelativeUrl);
  }
  // 2. Otherwise, if base has an opaque path and c is U+0023 (#), set url's
  //    scheme to base's scheme, url's path to base's path, url's query to
  //    base's query, url's fragment to the empty string, and set state to
  //    fragment state.
  if (base_->has_opaque_path_) {
    copy_base_scheme();
    url_.has_opaque_path_ = true;
    copy_base_path();
    copy_base_query();
    pointer_ = 1;
    return fragment_state();
  }
  // 3. Otherwise, if base's scheme is not "file", set state to relative state
  //    and decrease pointer by 1.
  if (base_kind() != SchemeKind::kFile) return relative_state();
  // 4. Otherwise, set state to file state and decrease pointer by 1.
  set_scheme("file");
  return file_state();
}

// https://url.spec.whatwg.org/#special-relative-or-authority-state
UrlParser::Outcome UrlParser::special_relative_or_authority_state() {
  // 1. If c is U+002F (/) and remaining starts with U+002F (/), then set state
  //    to special authority ignore slashes state and increase pointer by 1.
  if (c(pointer_) == '/' && c(pointer_ + 1) == '/') {
    pointer_ += 2;
    return special_authority_ignore_slashes_state();
  }
  // 2. Otherwise, ... set state to relative state and decrease pointer by 1.
  // The relative state writes the scheme, base's, again.
  out_.resize(0);
  return relative_state();
}

// https://url.spec.whatwg.org/#path-or-authority-state
UrlParser::Outcome UrlParser::path_or_authority_state() {
  // 1. If c is U+002F (/), then set state to authority state.
  if (c(pointer_) == '/') {
    ++pointer_;
    return authority_state();
  }
  // 2. Otherwise, set state to path state, and decrease pointer by 1.
  start_path();
  return path_state();
}

// https://url.spec.whatwg.org/#relative-state
UrlParser::Outcome UrlParser::relative_state() {
  // 2. Set url's scheme to base's scheme.
  copy_base_scheme();
  const int ch = c(pointer_);
  // 3. If c is U+002F (/), then set state to relative slash state.
  // 4. Otherwise, if url is special and c is U+005C (\), invalid-reverse-solidus
  //    validation error, set state to relative slash state.
  if (ch == '/' || (special_ && ch == '\\')) {
    ++pointer_;
    return relative_slash_state();
  }
  // 5. Otherwise: 1. Set url's username to base's username, url's password to
  //    base's password, url's host to base's host, url's port to base's
  //    port, url's path to a clone of base's path, and url's query to base's
  //    query.
  copy_base_authority();
  copy_base_path();
  if (ch == '?') {
    // 2. If c is U+003F (?), then set url's query to the empty string, and
    //    state to query state.
    ++pointer_;
    start_query();
    return query_state();
  }
  if (ch == '#') {
    // 3. Otherwise, if c is U+0023 (#), set url's fragment to the empty
    //    string and state to fragment state.
    copy_base_query();
    ++pointer_;
    return fragment_state();
  }
  if (ch != kEof) {
    // 4. Otherwise, if c is not the EOF code point: 1. Set url's query to
    //    null. 2. Shorten url's path. 3. Set state to path state and
    //    decrease pointer by 1.
    shorten_path(out_, url_.pathname_start_, kind_ == SchemeKind::kFile);
    return path_state();
  }
  copy_base_query();
  return Outcome::kDone;
}

// https://url.spec.whatwg.org/#relative-slash-state
UrlParser::Outcome UrlParser::relative_slash_state() {
  const int ch = c(pointer_);
  // 1. If url is special and c is U+002F (/) or U+005C (\), then: ... Set
  //    state to special authority ignore slashes state.
  if (special_ && (ch == '/' || ch == '\\')) {
    ++pointer_;
    return special_authority_ignore_slashes_state();
  }
  // 2. Otherwise, if c is U+002F (/), then set state to authority state.
  if (ch == '/') {
    ++pointer_;
    return authority_state();
  }
  // 3. Otherwise, set url's username to base's username, url's password to
  //    base's password, url's host to base's host, url's port to base's
  //    port, state to path state, and then, decrease pointer by 1.
  copy_base_authority();
  start_path();
  return path_state();
}

// https://url.spec.whatwg.org/#special-authority-slashes-state
UrlParser::Outcome UrlParser::special_authority_slashes_state() {
  // 1. If c is U+002F (/) and remaining starts with U+002F (/), then set state
  //    to special authority ignore slashes state and increase pointer by 1.
  // 2. Otherwise, ... set state to special authority ignore slashes state and
  //    decrease pointer by 1.
  if (c(pointer_) == '/' && c(pointer_ + 1) == '/') pointer_ += 2;
  return special_authority_ignore_slashes_state();
}

// https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
UrlParser::Outcome UrlParser::special_authority_ignore_slashes_state() {
  // 1. If c is neither U+002F (/) nor U+005C (\), then set state to authority
  //    state and decrease pointer by 1.
  // 2. Otherwise, special-scheme-missing-following-solidus validation error.
  while (c(pointer_) == '/' || c(pointer_) == '\\') ++pointer_;
  return authority_state();
}

// https://url.spec.whatwg.org/#authority-state
// The buffer runs to the first of EOF, "/", "?", "#" (and "\" when special);
// the credentials are what comes before its last "@". Percent-encoding with
// the userinfo set (which holds "@") gives the standard's "%40" for each
// earlier "@", and its first ":" is passwordTokenSeen's.
UrlParser::Outcome UrlParser::authority_state() {
  if (special_) {
    if (const std::optional<Outcome> next = special_authority_without_credentials()) return *next;
  }
  const std::uint8_t ends = kSlash | kQueryOrFragment | (special_ ? kBackslash : 0);
  std::size_t end = pointer_;
  std::size_t last_at = std::string_view::npos;
  while (true) {
    end = find_delimiter(input_, end, ends | kAt);
    if (end == input_.size() || input_[end] != '@') break;
    last_at = end++;
  }
  start_authority();
  if (last_at != std::string_view::npos) {
    // 1. If c is U+0040 (@), then: ... 4. For each codePoint in buffer: 1. If
    //    codePoint is U+003A (:) and passwordTokenSeen is false, then set
    //    passwordTokenSeen to true and continue. 2. Let encodedCodePoints be
    //    the result of running UTF-8 percent-encode codePoint using the
    //    userinfo percent-encode set. 3. If passwordTokenSeen is true, then
    //    append encodedCodePoints to url's password. 4. Otherwise, append
    //    encodedCodePoints to url's username.
    const std::string_view credentials = input_.substr(pointer_, last_at - pointer_);
    const std::size_t colon = credentials.find(':');
    utf8_percent_encode(out_, credentials.substr(0, colon), kUserinfoSet);
    url_.username_end_ = offset();
    if (colon != std::string_view::npos) {
      out_.push_back(':');
      utf8_percent_encode(out_, credentials.substr(colon + 1), kUserinfoSet);
      if (out_.size() == url_.username_end_ + 1) out_.pop_back();  // empty password
    }
    if (out_.size() > url_.scheme_end_ + 3u) out_.push_back('@');  // includes credentials
    url_.host_start_ = url_.host_end_ = offset();
    // 2. Otherwise, if one of the following is true: ... then: 1. If
    //    atSignSeen is true and buffer is the empty string, host-missing
    //    validation error, return failure.
    if (last_at + 1 == end) return fail(UrlError::kHostMissing);
    // 2. Decrease pointer by buffer's code point length + 1, set buffer to
    //    the empty string, and set state to host state.
    pointer_ = last_at + 1;
  }
  return host_state();
}

// The common case of the authority, host and port states of a special URL:
// an ASCII domain without percent-encoding or an IPv4 address, no
// credentials, maybe a port. It copies and lower-cases the host in one pass
// and gives up (none, with nothing written) at anything else, which the
// states then handle in full: an "@", a "%", a non-ASCII or forbidden byte, a
// bracket, a port that is not all digits.
std::optional<UrlParser::Outcome> UrlParser::special_authority_without_credentials() {
  const std::size_t authority_start = pointer_;
  const std::size_t out_start = out_.size();
  const auto give_up = [&]() -> std::optional<Outcome> {
    out_.resize(out_start);
    pointer_ = authority_start;
    return std::nullopt;
  };
  start_authority();
  const std::size_t host_start = out_.size();
  const std::string_view rest = input_.substr(authority_start);
  const PlainDomainPrefix plain = plain_domain_prefix(rest);
  std::size_t length = plain.length;
  bool upper = false;
  while (length < rest.size()) {
    const char lower = kDomainLowerOrForbidden.map[static_cast<unsigned char>(rest[length])];
    if (lower == 0) break;
    upper = upper || lower != rest[length];
    ++length;
  }
  out_.append(rest.data(), length);
  char* host = out_.data() + host_start;
  if (upper) {
    for (std::size_t i = 0; i < length; ++i) {
      host[i] = kDomainLowerOrForbidden.map[static_cast<unsigned char>(host[i])];
    }
  }
  std::size_t at = authority_start + length;
  if (length == 0) return give_up();
  const auto ends_authority = [&](int ch) {
    return ch == kEof || ch == '/' || ch == '?' || ch == '#' || ch == '\\';
  };
  if (c(at) != ':' && !ends_authority(c(at))) return give_up();
  // The host parser's step 8: "If asciiDomain ends in a number, then return
  // the result of IPv4 parsing asciiDomain." The number checker needs a last
  // label that starts with a digit, which the prefix scan can tell. An
  // address that does not parse is left to the full states, which may yet
  // find an "@" that makes it credentials.
  const std::size_t last_label = plain.last_dot == std::string_view::npos ? 0 : plain.last_dot + 1;
  const bool plain_host = length == plain.length && host[length - 1] != '.';
  if ((!plain_host || is_ascii_digit(host[last_label])) &&
      ends_in_a_number(std::string_view(host, length))) {
    const std::optional<std::uint32_t> address = parse_ipv4(std::string_view(host, length));
    if (!address) return give_up();
    out_.resize(host_start);
    serialize_ipv4(*address, out_);
  }
  url_.host_end_ = offset();
  if (c(at) == ':') {
    const std::size_t digits = ++at;
    while (is_ascii_digit(c(at))) ++at;
    if (!ends_authority(c(at))) return give_up();
    if (at != digits) {
      const std::optional<std::uint32_t> port = port_value(input_.substr(digits, at - digits));
      if (!port) return fail(UrlError::kInvalidPort);
      if (*port != default_port_of(kind_)) {
        out_.push_back(':');
        serialize_integer(*port, out_);
        url_.port_ = *port;
      }
    }
  } else if (!ends_authority(c(at))) {
    return give_up();
  }
  pointer_ = at;
  return path_start_state();
}

// https://url.spec.whatwg.org/#host-state, without a state override.
UrlParser::Outcome UrlParser::host_state() {
  const std::size_t start = pointer_;
  const std::uint8_t ends = kSlash | kQueryOrFragment | (special_ ? kBackslash : 0);
  bool inside_brackets = false;
  int ch;
  while (true) {
    pointer_ = find_delimiter(input_, pointer_, ends | kColon | kBracket);
    ch = c(pointer_);
    // 2. Otherwise, if c is U+003A (:) and insideBrackets is false:
    if (ch == ':' && !inside_brackets) break;
    // 3. Otherwise, if one of the following is true: c is the EOF code point,
    //    U+002F (/), U+003F (?), or U+0023 (#); url is special and c is
    //    U+005C (\)
    if (ch != ':' && ch != '[' && ch != ']') break;
    // 4. Otherwise: 1. If c is U+005B ([), then set insideBrackets to true.
    //    2. If c is U+005D (]), then set insideBrackets to false. 3. Append c
    //    to buffer.
    if (ch == '[') inside_brackets = true;
    if (ch == ']') inside_brackets = false;
    ++pointer_;
  }
  const std::string_view buffer = input_.substr(start, pointer_ - start);
  if (ch == ':') {
    // 1. If buffer is the empty string, host-missing validation error, return
    //    failure.
    if (buffer.empty()) return fail(UrlError::kHostMissing);
    // 3. Let host be the result of host parsing buffer with url is not
    //    special. 4. If host is failure, then return failure.
    if (!append_host(buffer, !special_)) return fail(UrlError::kInvalidHost);
    // 5. Set url's host to host, buffer to the empty string, and state to
    //    port state.
    url_.host_end_ = offset();
    ++pointer_;
    return port_state();
  }
  // ... then decrease pointer by 1, and: 1. If url is special and buffer is
  // the empty string, host-missing validation error, return failure.
  if (special_ && buffer.empty()) return fail(UrlError::kHostMissing);
  // 3. Let host be the result of host parsing buffer with url is not special.
  // 4. If host is failure, then return failure.
  if (!append_host(buffer, !special_)) return fail(UrlError::kInvalidHost);
  // 5. Set url's host to host, buffer to the empty string, and state to path
  //    start state.
  url_.host_end_ = offset();
  return path_start_state();
}

// https://url.spec.whatwg.org/#port-state, without a state override.
UrlParser::Outcome UrlParser::port_state() {
  // 1. If c is an ASCII digit, append c to buffer.
  const std::size_t start = pointer_;
  while (is_ascii_digit(c(pointer_))) ++pointer_;
  const int ch = c(pointer_);
  // 3. Otherwise, port-invalid validation error, return failure.
  if (!(ch == kEof || ch == '/' || ch == '?' || ch == '#' || (special_ && ch == '\\'))) {
    return fail(UrlError::kInvalidPort);
  }
  // 2. Otherwise, if one of the following is true: c is the EOF code point,
  //    U+002F (/), U+003F (?), or U+0023 (#); url is special and c is U+005C
  //    (\) ...: 1. If buffer is not the empty string:
  if (pointer_ != start) {
    // 1. Let port be the mathematical integer value that is represented by
    //    buffer in radix-10 using ASCII digits for digits with values 0
    //    through 9. 2. If port is not a 16-bit unsigned integer,
    //    port-out-of-range validation error, return failure.
    const std::optional<std::uint32_t> port = port_value(input_.substr(start, pointer_ - start));
    if (!port) return fail(UrlError::kInvalidPort);
    // 3. Set url's port to null, if port is url's scheme's default port;
    //    otherwise to port.
    if (*port != default_port_of(kind_)) {
      out_.push_back(':');
      serialize_integer(*port, out_);
      url_.port_ = *port;
    }
  }
  // 3. Set state to path start state and decrease pointer by 1.
  return path_start_state();
}

// https://url.spec.whatwg.org/#file-state
UrlParser::Outcome UrlParser::file_state() {
  // 1. Set url's scheme to "file". (Written already.)
  // 2. Set url's host to the empty string. (Written once the host is known.)
  const int ch = c(pointer_);
  // 3. If c is U+002F (/) or U+005C (\), then: ... Set state to file slash
  //    state.
  if (ch == '/' || ch == '\\') {
    ++pointer_;
    return file_slash_state();
  }
  // 4. Otherwise, if base is non-null and base's scheme is "file":
  if (base_ != nullptr && base_kind() == SchemeKind::kFile) {
    // 1. Set url's host to base's host, url's path to a clone of base's path,
    //    and url's query to base's query.
    start_authority();
    out_.append(base_->hostname());
    url_.host_end_ = offset();
    if (ch != kEof && ch != '?' && ch != '#' &&
        starts_with_windows_drive_letter(input_.substr(pointer_))) {
      // 4. ... 3. Otherwise: ... Set url's path to « ».
      start_path();
      return path_state();
    }
    copy_base_path();
    if (ch == '?') {
      // 2. If c is U+003F (?), then set url's query to the empty string and
      //    state to query state.
      ++pointer_;
      start_query();
      return query_state();
    }
    if (ch == '#') {
      // 3. Otherwise, if c is U+0023 (#), set url's fragment to the empty
      //    string and state to fragment state.
      copy_base_query();
      ++pointer_;
      return fragment_state();
    }
    if (ch != kEof) {
      // 4. Otherwise, if c is not the EOF code point: 1. Set url's query to
      //    null. 2. If the code point substring from pointer to the end of
      //    input does not start with a Windows drive letter, then shorten
      //    url's path. 4. Set state to path state and decrease pointer by 1.
      shorten_path(out_, url_.pathname_start_, true);
      return path_state();
    }
    copy_base_query();
    return Outcome::kDone;
  }
  // 5. Otherwise, set state to path state, and decrease pointer by 1.
  start_authority();
  start_path();
  return path_state();
}

// https://url.spec.whatwg.org/#file-slash-state
UrlParser::Outcome UrlParser::file_slash_state() {
  const int ch = c(pointer_);
  // 1. If c is U+002F (/) or U+005C (\), then: ... Set state to file host
  //    state.
  if (ch == '/' || ch == '\\') {
    ++pointer_;
    return file_host_state();
  }
  // 2. Otherwise: 1. If base is non-null and base's scheme is "file", then:
  start_authority();
  if (base_ != nullptr && base_kind() == SchemeKind::kFile) {
    // 1. Set url's host to base's host.
    out_.append(base_->hostname());
    url_.host_end_ = offset();
    start_path();
    // 2. If the code point substring from pointer to the end of input does
    //    not start with a Windows drive letter and base's path[0] is a
    //    normalized Windows drive letter, then append base's path[0] to
    //    url's path.
    const std::string_view base_path = base_->pathname();
    if (!starts_with_windows_drive_letter(input_.substr(pointer_)) && base_path.size() >= 3 &&
        base_path[0] == '/' && is_ascii_alpha(base_path[1]) && base_path[2] == ':' &&
        (base_path.size() == 3 || base_path[3] == '/')) {
      out_.append(base_path.substr(0, 3));
    }
  } else {
    start_path();
  }
  // 2. Set state to path state, and decrease pointer by 1.
  return path_state();
}

// https://url.spec.whatwg.org/#file-host-state, without a state override.
UrlParser::Outcome UrlParser::file_host_state() {
  // 2. Otherwise, append c to buffer.
  const std::size_t start = pointer_;
  for (int ch = c(pointer_); !(ch == kEof || ch == '/' || ch == '\\' || ch == '?' || ch == '#');
       ch = c(++pointer_)) {
  }
  // 1. If c is the EOF code point, U+002F (/), U+005C (\), U+003F (?), or
  //    U+0023 (#), then decrease pointer by 1 and then:
  const std::string_view buffer = input_.substr(start, pointer_ - start);
  start_authority();
  if (is_windows_drive_letter(buffer)) {
    // 1. If state override is not given and buffer is a Windows drive letter,
    //    file-invalid-Windows-drive-letter-host validation error, set state
    //    to path state. (The buffer is not reset: the path state reads it
    //    again from where it started.)
    pointer_ = start;
    start_path();
    return path_state();
  }
  if (!buffer.empty()) {
    // 3. Otherwise, run these steps: 1. Let host be the result of host
    //    parsing buffer with url is not special. 2. If host is failure, then
    //    return failure.
    if (!append_host(buffer, false)) return fail(UrlError::kInvalidHost);
    // 3. If host is "localhost", then set host to the empty string.
    if (out_.view().substr(url_.host_start_) == "localhost") {
      out_.resize(url_.host_start_);
    }
    // 4. Set url's host to host.
    url_.host_end_ = offset();
  }
  // 2. Otherwise, if buffer is the empty string, then: 1. Set url's host to
  //    the empty string. ... 3. Set state to path start state.
  return path_start_state();
}

// https://url.spec.whatwg.org/#path-start-state, without a state override.
UrlParser::Outcome UrlParser::path_start_state() {
  start_path();
  const int ch = c(pointer_);
  // 1. If url is special, then: ... 2. Set state to path state. 3. If c is
  //    neither U+002F (/) nor U+005C (\), then decrease pointer by 1.
  if (special_) {
    if (ch == '/' || ch == '\\') ++pointer_;
    return path_state();
  }
  // 2. Otherwise, if state override is not given and c is U+003F (?), set
  //    url's query to the empty string and state to query state.
  if (ch == '?') {
    ++pointer_;
    start_query();
    return query_state();
  }
  // 3. Otherwise, if state override is not given and c is U+0023 (#), set
  //    url's fragment to the empty string and state to fragment state.
  if (ch == '#') {
    ++pointer_;
    return fragment_state();
  }
  // 4. Otherwise, if c is not the EOF code point: 1. Set state to path state.
  //    2. If c is not U+002F (/), then decrease pointer by 1.
  if (ch != kEof) {
    if (ch == '/') ++pointer_;
    return path_state();
  }
  return Outcome::kDone;
}

// https://url.spec.whatwg.org/#path-state, without a state override.
UrlParser::Outcome UrlParser::path_state() {
  // The common segments: nothing to encode, no "\\", and not starting with
  // "." or "%" (so no dot segment), in a URL that is not a file URL (drive
  // letters). Such segments are their own serialisation: they are copied at
  // once, and the full path state takes over at the first other segment.
  std::size_t segment = pointer_;
  if (kind_ != SchemeKind::kFile) {
    const char* input = input_.data();
    const std::size_t end = find_path_stop(input_, pointer_, kPathSlash,
                                           kPathBackslash | kPathEnd | kPathEncoded, true);
    if (end == input_.size() || input[end] == '?' || input[end] == '#') {
      out_.push_back('/');
      out_.append(input + pointer_, end - pointer_);
      pointer_ = end;
      return after_path();
    }
    // The segments before the one that stopped the scan, each with its "/"
    // (the last one's "/" is the full path state's to write).
    segment = end;
    while (segment > pointer_ && input[segment - 1] != '/') --segment;
    if (segment != pointer_) {
      out_.push_back('/');
      out_.append(input + pointer_, segment - 1 - pointer_);
    }
  }
  pointer_ = run_path_state(input_, segment, out_, url_.pathname_start_, special_,
                            kind_ == SchemeKind::kFile, false);
  return after_path();
}

// The path state's steps 6-7 at the "?" or "#" after the path.
UrlParser::Outcome UrlParser::after_path() {
  const int ch = c(pointer_);
  // 6. If c is U+003F (?), then set url's query to the empty string and state
  //    to query state.
  if (ch == '?') {
    ++pointer_;
    start_query();
    return query_state();
  }
  // 7. If c is U+0023 (#), then set url's fragment to the empty string and
  //    state to fragment state.
  if (ch == '#') {
    ++pointer_;
    return fragment_state();
  }
  return Outcome::kDone;
}

// https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
UrlParser::Outcome UrlParser::opaque_path_state() {
  start_path();
  pointer_ = run_opaque_path_state(input_, pointer_, out_);
  // 1-2. A "?" starts the query, a "#" the fragment: the path state's own
  //      last steps.
  return after_path();
}

// https://url.spec.whatwg.org/#query-state, without a state override.
UrlParser::Outcome UrlParser::query_state() {
  pointer_ = run_query_state(input_, pointer_, out_, special_, false);
  if (c(pointer_) == '#') {
    ++pointer_;
    return fragment_state();
  }
  return Outcome::kDone;
}

// https://url.spec.whatwg.org/#fragment-state
UrlParser::Outcome UrlParser::fragment_state() {
  start_fragment();
  run_fragment_state(input_, pointer_, out_);
  return Outcome::kDone;
}

// https://url.spec.whatwg.org/#url-serializing
// 3. If url's host is null, url does not have an opaque path, url's path's
//    size is greater than 1, and url's path[0] is the empty string, then
//    append U+002F (/) followed by U+002E (.) to output.
void UrlParser::finish() {
  if (url_.has_host_ || url_.has_opaque_path_) return;
  const std::uint32_t path = url_.pathname_start_;
  if (out_.size() < path + 2u || out_[path] != '/' || out_[path + 1] != '/') return;
  out_.insert(path, "/.");
  url_.pathname_start_ += 2;
  if (url_.query_start_ != Url::kNone) url_.query_start_ += 2;
  if (url_.fragment_start_ != Url::kNone) url_.fragment_start_ += 2;
}

namespace {

// Refuses, before any byte is read, an input whose href could outgrow the
// offsets.
bool fits(std::string_view input, const Url* base) {
  return href_fits(input.size(), base != nullptr ? base->href().size() : 0);
}

// https://url.spec.whatwg.org/#concept-basic-url-parser without url and
// state override, into the empty record `url`.
std::optional<UrlError> run_basic_url_parser(std::string_view input, const Url* base, Url& url) {
  // 1. If url is not given: 1. Set url to a new URL. ... 3. Remove any leading
  //    and trailing C0 control or space from input. 3. Remove all ASCII tab
  //    or newline from input.
  const PreparedInput prepared(input, true);
  UrlParser parser(prepared.view(), base, url);
  return parser.run();
}

}  // namespace

Result<Url, UrlError> parse_url(std::string_view input, const Url* base) {
  // One Result, returned by name, so that the URL is written where the
  // caller receives it.
  Result<Url, UrlError> result{Url()};
  if (!fits(input, base)) {
    result = Err(UrlError::kInputTooLong);
    return result;
  }
  Url& url = result.value();
  if (parse_plain_special_url(input, url)) return result;
  if (const std::optional<UrlError> error = run_basic_url_parser(input, base, url)) {
    result = Err(*error);
  }
  return result;
}

Result<Url, UrlError> parse_url_without_shortcut(std::string_view input, const Url* base) {
  Result<Url, UrlError> result{Url()};
  if (!fits(input, base)) {
    result = Err(UrlError::kInputTooLong);
    return result;
  }
  if (const std::optional<UrlError> error = run_basic_url_parser(input, base, result.value())) {
    result = Err(*error);
  }
  return result;
}

}  // namespace trellis::url
