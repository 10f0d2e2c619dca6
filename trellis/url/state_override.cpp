// The basic URL parser with a state override
// (https://url.spec.whatwg.org/#concept-basic-url-parser, given url and state
// override): the states that the URL API's setters and URL Pattern's
// canonicalisation start in, run on the URL's components as a record, which
// is then serialised again.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "trellis/url/host.h"
#include "trellis/url/href_length.h"
#include "trellis/url/parser_states.h"
#include "trellis/url/scheme.h"
#include "trellis/url/url.h"
#include "trellis/url/url_record.h"

namespace trellis::url {
namespace {

using namespace parser;

// https://url.spec.whatwg.org/#concept-basic-url-parser with url and state
// override, on the URL's record.
Result<void, UrlError> run_with_override(std::string_view input, UrlRecord& record,
                                         State state_override) {
  const std::size_t size = input.size();
  const auto c = [&](std::size_t at) -> int {
    return at < size ? static_cast<unsigned char>(input[at]) : kEof;
  };
  const bool special = record.is_special();
  std::size_t pointer = 0;
  State state = state_override;

  if (state == State::kSchemeStart) {
    // https://url.spec.whatwg.org/#scheme-start-state
    // 1. If c is an ASCII alpha, append c, lowercased, to buffer, and set
    //    state to scheme state.
    // 3. Otherwise, return failure.
    if (!is_ascii_alpha(c(0))) return Err(UrlError::kInvalidScheme);
    state = State::kScheme;
  }
  if (state == State::kScheme) {
    // https://url.spec.whatwg.org/#scheme-state
    // 1. If c is an ASCII alphanumeric, U+002B (+), U+002D (-), or U+002E
    //    (.), append c, lowercased, to buffer.
    std::size_t end = 0;
    while (is_scheme_code_point(c(end))) ++end;
    // 4. Otherwise, return failure.
    if (c(end) != ':') return Err(UrlError::kInvalidScheme);
    std::string buffer(input.substr(0, end));
    for (char& ch : buffer) ch = ascii_lower(ch);
    const bool buffer_special = is_special_scheme(buffer);
    // 2. Otherwise, if c is U+003A (:), then: 1. If state override is given,
    //    then: 1. If url's scheme is a special scheme and buffer is not a
    //    special scheme, then return. 2. If url's scheme is not a special
    //    scheme and buffer is a special scheme, then return.
    if (special != buffer_special) return {};
    // 3. If url includes credentials or has a non-null port, and buffer is
    //    "file", then return.
    if ((record.includes_credentials() || record.port <= 0xffff) && buffer == "file") return {};
    // 4. If url's scheme is "file" and its host is an empty host, then
    //    return.
    if (record.scheme == "file" && record.has_host && record.host.empty()) return {};
    // 2. Set url's scheme to buffer.
    record.scheme = std::move(buffer);
    // 3. If state override is given, then: 1. If url's port is url's
    //    scheme's default port, then set url's port to null. 2. Return.
    if (record.port == default_port_of(record.kind())) record.port = UrlRecord::kNullPort;
    return {};
  }

  if (state == State::kHost || state == State::kHostname) {
    if (record.scheme == "file") {
      // https://url.spec.whatwg.org/#host-state
      // 1. If state override is given and url's scheme is "file", then
      //    decrease pointer by 1 and set state to file host state.
      // https://url.spec.whatwg.org/#file-host-state
      // 2. Otherwise, append c to buffer.
      while (!(c(pointer) == kEof || c(pointer) == '/' || c(pointer) == '\\' ||
               c(pointer) == '?' || c(pointer) == '#')) {
        ++pointer;
      }
      // 1. If c is the EOF code point, U+002F (/), U+005C (\), U+003F (?), or
      //    U+0023 (#), then decrease pointer by 1 and then: (1. applies only
      //    without a state override.)
      const std::string_view buffer = input.substr(0, pointer);
      std::string host;
      // 3. Otherwise, run these steps: 1. Let host be the result of host
      //    parsing buffer with url is not special. 2. If host is failure,
      //    then return failure. 3. If host is "localhost", then set host to
      //    the empty string.
      if (!buffer.empty()) {
        if (!parse_host(buffer, false, host)) return Err(UrlError::kInvalidHost);
        if (host == "localhost") host.clear();
      }
      // 2. Otherwise, if buffer is the empty string, then: 1. Set url's host
      //    to the empty string. 2. If state override is given, then return.
      // 3. ... 4. Set url's host to host. 5. If state override is given,
      //    then return.
      record.has_host = true;
      record.host = std::move(host);
      return {};
    }
    // https://url.spec.whatwg.org/#host-state
    bool inside_brackets = false;
    while (true) {
      const int ch = c(pointer);
      if ((ch == ':' && !inside_brackets) || ch == kEof || ch == '/' || ch == '?' || ch == '#' ||
          (special && ch == '\\')) {
        break;
      }
      if (ch == '[') inside_brackets = true;
      if (ch == ']') inside_brackets = false;
      ++pointer;
    }
    const std::string_view buffer = input.substr(0, pointer);
    std::string host;
    if (c(pointer) == ':') {
      // 2. Otherwise, if c is U+003A (:) and insideBrackets is false: 1. If
      //    buffer is the empty string, host-missing validation error, return
      //    failure.
      if (buffer.empty()) return Err(UrlError::kHostMissing);
      // 2. If state override is given and state override is hostname state,
      //    then return failure.
      if (state == State::kHostname) return Err(UrlError::kInvalidStateOverride);
      // 3. Let host be the result of host parsing buffer with url is not
      //    special. 4. If host is failure, then return failure.
      if (!parse_host(buffer, !special, host)) return Err(UrlError::kInvalidHost);
      // 5. Set url's host to host, buffer to the empty string, and state to
      //    port state.
      record.has_host = true;
      record.host = std::move(host);
      ++pointer;
      state = State::kPort;
    } else {
      // 3. Otherwise, if one of the following is true: ... then decrease
      //    pointer by 1, and: 1. If url is special and buffer is the empty
      //    string, host-missing validation error, return failure.
      if (special && buffer.empty()) return Err(UrlError::kHostMissing);
      // 2. Otherwise, if state override is given, buffer is the empty string,
      //    and either url includes credentials or url's port is non-null,
      //    then return failure.
      if (buffer.empty() && (record.includes_credentials() || record.port <= 0xffff)) {
        return Err(UrlError::kInvalidStateOverride);
      }
      // 3. Let host be the result of host parsing buffer with url is not
      //    special. 4. If host is failure, then return failure.
      if (!parse_host(buffer, !special, host)) return Err(UrlError::kInvalidHost);
      // 5. Set url's host to host, ... 6. If state override is given, then
      //    return.
      record.has_host = true;
      record.host = std::move(host);
      return {};
    }
  }

  if (state == State::kPort) {
    // https://url.spec.whatwg.org/#port-state
    // 1. If c is an ASCII digit, append c to buffer.
    const std::size_t start = pointer;
    while (is_ascii_digit(c(pointer))) ++pointer;
    // 2. Otherwise, if one of the following is true: ... state override is
    //    given, then: 1. If buffer is not the empty string:
    if (pointer == start) {
      // 2. If state override is given, then return failure.
      return Err(UrlError::kInvalidPort);
    }
    // 1. Let port be the mathematical integer value that is represented by
    //    buffer ... 2. If port is not a 16-bit unsigned integer,
    //    port-out-of-range validation error, return failure.
    const std::optional<std::uint32_t> port = port_value(input.substr(start, pointer - start));
    if (!port) return Err(UrlError::kInvalidPort);
    // 3. Set url's port to null, if port is url's scheme's default port;
    //    otherwise to port. ... 5. If state override is given, then return.
    record.port = *port == default_port_of(record.kind()) ? UrlRecord::kNullPort : *port;
    return {};
  }

  if (state == State::kPathStart) {
    // The path state appends to a list path.
    if (record.has_opaque_path) {
      record.has_opaque_path = false;
      record.path.clear();
    }
    // https://url.spec.whatwg.org/#path-start-state
    const int ch = c(pointer);
    if (special) {
      // 1. If url is special, then: ... 2. Set state to path state. 3. If c
      //    is neither U+002F (/) nor U+005C (\), then decrease pointer by 1.
      if (ch == '/' || ch == '\\') ++pointer;
    } else if (ch != kEof) {
      // 4. Otherwise, if c is not the EOF code point: 1. Set state to path
      //    state. 2. If c is not U+002F (/), then decrease pointer by 1.
      if (ch == '/') ++pointer;
    } else {
      // 5. Otherwise, if state override is given and url's host is null,
      //    append the empty string to url's path.
      if (!record.has_host) record.path.push_back('/');
      return {};
    }
    run_path_state(input, pointer, record.path, 0, special, record.scheme == "file", true);
    return {};
  }

  if (state == State::kOpaquePath) {
    // The opaque path state appends to an opaque path.
    if (!record.has_opaque_path) {
      record.has_opaque_path = true;
      record.path.clear();
    }
    // https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
    pointer = run_opaque_path_state(input, pointer, record.path);
    if (c(pointer) == '?') {
      // 1. If c is U+003F (?), then set url's query to the empty string and
      //    state to query state.
      record.has_query = true;
      record.query.clear();
      ++pointer;
      state = State::kQuery;
    } else if (c(pointer) == '#') {
      // 2. Otherwise, if c is U+0023 (#), then set url's fragment to the
      //    empty string and state to fragment state.
      record.has_fragment = true;
      record.fragment.clear();
      ++pointer;
      state = State::kFragment;
    } else {
      return {};
    }
  }

  if (state == State::kQuery) {
    // https://url.spec.whatwg.org/#query-state (with a state override "#" is
    // part of the query). A null query is taken as the empty one.
    record.has_query = true;
    run_query_state(input, pointer, record.query, special, true);
    return {};
  }

  // state == State::kFragment
  // https://url.spec.whatwg.org/#fragment-state. A null fragment is taken as
  // the empty one.
  record.has_fragment = true;
  run_fragment_state(input, pointer, record.fragment);
  return {};
}

}  // namespace

Result<void, UrlError> basic_url_parse(std::string_view input, Url& url, State state_override) {
  // Refused before any byte is read: the URL could outgrow its offsets.
  if (!href_fits(input.size(), url.href().size())) return Err(UrlError::kInputTooLong);
  // 3. Remove all ASCII tab or newline from input.
  const PreparedInput prepared(input, false);
  UrlRecord record = UrlRecord::from(url);
  Result<void, UrlError> result = run_with_override(prepared.view(), record, state_override);
  // Whatever a host's mapping makes of the input, the URL stays as it was.
  if (record.serialized_size_bound() > kMaxHrefLength) return Err(UrlError::kInputTooLong);
  // A failure can follow a change (the host of "example.com:99999"), so the
  // record goes back either way.
  url = record.to_url();
  return result;
}

}  // namespace trellis::url
