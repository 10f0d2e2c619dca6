#pragma once
// The parse of a plain special URL: the form that nearly every URL an
// application meets has, parsed in one pass over the input.
// Internal to trellis/url.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "trellis/url/host.h"
#include "trellis/url/parser_states.h"
#include "trellis/url/percent_encode.h"
#include "trellis/url/scheme.h"
#include "trellis/url/url.h"

namespace trellis::url {

// Parses `input` into `url` (the empty record) when the input is a plain
// special URL, and returns false, with `url` untouched, for any other input,
// which the full parser then takes. A plain special URL is:
//
//   scheme "://" host [":" port] [path] ["?" query] ["#" fragment]
//
// with a special scheme in any case; a host of ASCII domain code points
// without "%" (a domain, or an IPv4 address in any of its forms); a port of
// at most five digits without leading zeros; a path without dot segments;
// and nothing in the path, query or fragment to percent-encode. A "file" URL
// has no port, may have an empty host, and its path does not start with a
// Windows drive letter. For such an input the basic URL parser's output is
// the input with the scheme and a domain in lower case, an IPv4 address
// serialised, "\" in the path as "/", an empty path as "/", the port dropped
// when it is empty or the scheme's default, and a file URL's host
// "localhost" dropped. The input is neither trimmed nor stripped of tabs and
// newlines: one that needs it is not plain.
inline bool parse_plain_special_url(std::string_view input, Url& url);

}  // namespace trellis::url

// Details.
//
// The basic URL parser (https://url.spec.whatwg.org/#concept-basic-url-parser)
// for a plain special URL: one pass over the input checks each component,
// then the href is written once into the URL, from the input's pieces, with
// the few edits made to the copy.
//
// For such an input the states run in a fixed order: scheme start and
// scheme; special authority slashes (or special relative or authority, with
// a base of the same scheme: "//" leads to the same state); special
// authority ignore slashes; authority, which finds no "@"; host; port; path
// start; path; query; fragment. The notes below say which of their steps
// leave the text as it is.

namespace trellis::url {
namespace plain_special_url_detail {

using namespace parser;

// The bytes at which each component's scan stops: its delimiters and every
// byte its percent-encode set holds.
enum : std::uint8_t { kStopsPath = 1, kStopsQuery = 2, kStopsFragment = 4 };
struct ComponentStops {
  std::uint8_t map[256];
  constexpr ComponentStops() : map{} {
    for (int b = 0; b < 256; ++b) {
      const auto byte = static_cast<unsigned char>(b);
      if (kPathSet.contains(byte) || byte == '/' || byte == '\\') map[b] |= kStopsPath;
      if (kSpecialQuerySet.contains(byte)) map[b] |= kStopsQuery;  // "#" is in the set
      if (kFragmentSet.contains(byte)) map[b] |= kStopsFragment;
    }
  }
};
inline constexpr ComponentStops kComponentStops;

// The first position from `at` on whose byte `stop` holds, or `size`.
inline std::size_t scan_to(const char* text, std::size_t at, std::size_t size, std::uint8_t stop) {
  const auto stops = [&](std::size_t i) {
    return (kComponentStops.map[static_cast<unsigned char>(text[i])] & stop) != 0;
  };
  for (; at + 4 <= size; at += 4) {
    if (stops(at)) return at;
    if (stops(at + 1)) return at + 1;
    if (stops(at + 2)) return at + 2;
    if (stops(at + 3)) return at + 3;
  }
  while (at < size && !stops(at)) ++at;
  return at;
}

// The host's bytes from `at` on: where the run of domain code points that
// need no mapping ends (ASCII letters in either case, digits and the other
// code points that are not forbidden domain code points, "%" aside), where
// its last "." is, and whether it has an upper-case letter.
struct HostRun {
  std::size_t end;
  std::size_t last_dot;  // npos for none
  bool has_upper;
};
inline HostRun scan_host(const char* text, std::size_t at, std::size_t size) {
  std::size_t last_dot = std::string_view::npos;
  bool has_upper = false;
#if defined(__SSE2__)
  // Sixteen bytes a round for letters, digits, "." and "-"; any other byte is
  // looked up in the domain table on its own.
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i below_a = _mm_set1_epi8('a' - 1);
  const __m128i above_z = _mm_set1_epi8('z' + 1);
  const __m128i below_upper_a = _mm_set1_epi8('A' - 1);
  const __m128i above_upper_z = _mm_set1_epi8('Z' + 1);
  const __m128i below_0 = _mm_set1_epi8('0' - 1);
  const __m128i above_9 = _mm_set1_epi8('9' + 1);
  const __m128i dot = _mm_set1_epi8('.');
  const __m128i dash = _mm_set1_epi8('-');
  while (at + 16 <= size) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    // Signed compares: bytes from 0x80 on are negative and so in no range.
    const __m128i folded = _mm_or_si128(v, case_bit);
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(folded, below_a), _mm_cmplt_epi8(folded, above_z));
    const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(v, below_upper_a), _mm_cmplt_epi8(v, above_upper_z));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, below_0), _mm_cmplt_epi8(v, above_9));
    const __m128i dots = _mm_cmpeq_epi8(v, dot);
    const __m128i plain =
        _mm_or_si128(_mm_or_si128(letter, digit), _mm_or_si128(dots, _mm_cmpeq_epi8(v, dash)));
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(plain)) & 0xffffu;
    const unsigned length = other == 0 ? 16u : static_cast<unsigned>(__builtin_ctz(other));
    const unsigned inside = (1u << length) - 1u;
    const unsigned dot_mask = static_cast<unsigned>(_mm_movemask_epi8(dots)) & inside;
    if (dot_mask != 0) last_dot = at + 31 - static_cast<std::size_t>(__builtin_clz(dot_mask));
    has_upper = has_upper || (static_cast<unsigned>(_mm_movemask_epi8(upper)) & inside) != 0;
    at += length;
    if (length == 16) continue;
    // "_", "!", "~" and the like are domain code points too; a forbidden
    // byte, "%" or a non-ASCII byte ends the run.
    if (kDomainLowerOrForbidden.map[static_cast<unsigned char>(text[at])] == 0) {
      return {at, last_dot, has_upper};
    }
    ++at;
  }
#endif
  for (; at < size; ++at) {
    const char c = text[at];
    const char lower = kDomainLowerOrForbidden.map[static_cast<unsigned char>(c)];
    if (lower == 0) break;
    if (c == '.') last_dot = at;
    has_upper = has_upper || lower != c;
  }
  return {at, last_dot, has_upper};
}

// https://url.spec.whatwg.org/#concept-ipv4-serializer's output: four
// decimal numbers of 0-255, without leading zeros, joined by ".". Such a host
// is its own IPv4 serialisation.
inline bool is_serialised_ipv4(std::string_view host) {
  std::size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (at >= host.size() || host[at] != '.') return false;
      ++at;
    }
    const std::size_t start = at;
    unsigned value = 0;
    while (at < host.size() && at - start < 3 && is_ascii_digit(host[at])) {
      value = value * 10 + static_cast<unsigned>(host[at] - '0');
      ++at;
    }
    const std::size_t digits = at - start;
    if (digits == 0 || value > 255 || (digits > 1 && host[start] == '0')) return false;
  }
  return at == host.size();
}

// True when the segment that starts at text[at] is a single-dot or
// double-dot URL path segment (none is longer than six bytes).
inline bool starts_dot_segment(const char* text, std::size_t at, std::size_t size) {
  std::size_t end = at;
  while (end < size && end - at < 7 && text[end] != '/' && text[end] != '\\' && text[end] != '?' &&
         text[end] != '#') {
    ++end;
  }
  const std::string_view segment(text + at, end - at);
  return is_single_dot_segment(segment) || is_double_dot_segment(segment);
}

// Copies `count` bytes with a few fixed-size moves, overlapping where the
// count is not a multiple of their size, instead of a call.
inline void copy_bytes(char* to, const char* from, std::size_t count) {
  if (count >= 16) {
    std::size_t at = 0;
    for (; at + 16 < count; at += 16) std::memcpy(to + at, from + at, 16);
    std::memcpy(to + count - 16, from + count - 16, 16);
  } else if (count >= 8) {
    std::uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + count - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + count - 8, &tail, 8);
  } else if (count >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + count - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + count - 4, &tail, 4);
  } else if (count != 0) {
    to[0] = from[0];
    to[count / 2] = from[count / 2];
    to[count - 1] = from[count - 1];
  }
}

}  // namespace plain_special_url_detail

inline bool parse_plain_special_url(std::string_view input, Url& url) {
  using namespace plain_special_url_detail;
  const char* const text = input.data();
  const std::size_t size = input.size();
  // https://url.spec.whatwg.org/#scheme-start-state and #scheme-state: "ASCII
  // alpha ... append c, lowercased, to buffer"; at ":", "set url's scheme to
  // buffer". A special scheme is letters only.
  // https://url.spec.whatwg.org/#special-authority-slashes-state: "If c is
  // U+002F (/) and remaining starts with U+002F (/) ... special authority
  // ignore slashes state"; which takes a third "/" or a "\" as more slashes,
  // left to the full parser.
  if (size < 8 || size > Url::kNone / 2) return false;
  std::size_t scheme_length;
  SchemeKind kind;
  std::uint64_t head;  // the first eight bytes, the scheme's in lower case
  std::memcpy(&head, text, 8);
  // Eight bytes compared at once for "http://" and "https://": setting the
  // case bit of a letter's byte lower-cases it, and only a letter's byte
  // becomes that letter so.
  const auto bytes = [](const char (&chars)[9]) {
    std::uint64_t word;
    std::memcpy(&word, chars, 8);
    return word;
  };
  const std::uint64_t case_bits5 = bytes("\x20\x20\x20\x20\x20\0\0\0");
  const std::uint64_t case_bits4 = bytes("\x20\x20\x20\x20\0\0\0\0");
  const std::uint64_t first7 = bytes("\xff\xff\xff\xff\xff\xff\xff\0");
  if ((head | case_bits5) == bytes("https://")) {
    scheme_length = 5;
    kind = SchemeKind::kHttps;
    head |= case_bits5;
  } else if (((head | case_bits4) & first7) == (bytes("http://\0") & first7)) {
    scheme_length = 4;
    kind = SchemeKind::kHttp;
    head |= case_bits4;
  } else {
    // "file", "ws", "wss" and "ftp"; any other first letter is no special
    // scheme's.
    const char first = static_cast<char>(text[0] | 0x20);
    if (first != 'f' && first != 'w') return false;
    char scheme[4];
    scheme_length = 0;
    while (scheme_length < 4 && is_ascii_alpha(text[scheme_length])) {
      scheme[scheme_length] = static_cast<char>(text[scheme_length] | 0x20);
      ++scheme_length;
    }
    kind = scheme_kind(std::string_view(scheme, scheme_length));
    if (kind == SchemeKind::kNotSpecial || text[scheme_length] != ':' ||
        text[scheme_length + 1] != '/' || text[scheme_length + 2] != '/') {
      return false;
    }
    std::memcpy(&head, scheme, scheme_length);
  }
  const std::size_t host_start = scheme_length + 3;

  // https://url.spec.whatwg.org/#host-state: the buffer runs to ":", "/",
  // "\", "?", "#" or the end; an "@" before then would have made it
  // credentials, and "[" an IPv6 address. The host parser's domain-to-ASCII
  // of an ASCII domain is the domain lowercased.
  // https://url.spec.whatwg.org/#file-host-state: the same without a port
  // (":" is a forbidden host code point there).
  const bool is_file = kind == SchemeKind::kFile;
  const HostRun host = scan_host(text, host_start, size);
  const std::size_t host_end = host.end;
  std::size_t at = host_end;
  // 1. If url is special and buffer is the empty string, host-missing
  //    validation error, return failure. (Left to the full parser.) A file
  //    URL's host may be empty.
  if (host_end == host_start && !is_file) return false;
  if (at < size && (text[at] != ':' || is_file) && text[at] != '/' && text[at] != '\\' &&
      text[at] != '?' && text[at] != '#') {
    return false;
  }
  // The host's serialisation: the input's (lowercased when it has upper
  // case), an IPv4 address's, or the empty host.
  const std::string_view host_text(text + host_start, host_end - host_start);
  const char* host_out = host_text.data();
  std::size_t host_length = host_text.size();
  bool lower_host = host.has_upper;
  char address_text[16];
  // https://url.spec.whatwg.org/#concept-host-parser 8. "If asciiDomain ends
  // in a number, then return the result of IPv4 parsing asciiDomain." The
  // number checker looks at the last label (before a trailing "."), which
  // must start with a digit. An address that does not parse is left to the
  // full parser. A serialised address is its own serialisation.
  const std::size_t last_label = host.last_dot == std::string_view::npos ? host_start : host.last_dot + 1;
  const bool trailing_dot = host.last_dot == host_end - 1;
  if (!host_text.empty() && (trailing_dot || is_ascii_digit(text[last_label])) &&
      ends_in_a_number(host_text) && !is_serialised_ipv4(host_text)) {
    const std::optional<std::uint32_t> address = parse_ipv4(host_text);
    if (!address) return false;
    host_length = write_ipv4(*address, address_text);
    host_out = address_text;
    lower_host = false;
  }
  // https://url.spec.whatwg.org/#file-host-state 3. 3. "If host is
  // "localhost", then set host to the empty string."
  if (is_file && ascii_equal_ignoring_case(host_text, "localhost")) {
    host_length = 0;
    lower_host = false;
  }
  const auto ends_authority = [&](std::size_t i) {
    return i == size || text[i] == '/' || text[i] == '\\' || text[i] == '?' || text[i] == '#';
  };

  // https://url.spec.whatwg.org/#port-state
  std::uint32_t port = Url::kNone;
  std::size_t port_end = host_end;  // the input's ":" and port are kept up to here
  if (at < size && text[at] == ':') {
    const std::size_t digits = ++at;
    std::uint32_t value = 0;
    // 1. If c is an ASCII digit, append c to buffer. (Six digits are already
    //    too many for a plain port.)
    while (at < size && is_ascii_digit(text[at]) && at - digits < 6) {
      value = value * 10 + static_cast<std::uint32_t>(text[at] - '0');
      ++at;
    }
    // 2. Otherwise, if one of the following is true: c is the EOF code point,
    //    U+002F (/), U+003F (?), or U+0023 (#); url is special and c is
    //    U+005C (\) ... 3. Otherwise, port-invalid validation error, return
    //    failure. (Left to the full parser, as is an out-of-range port.)
    if (!ends_authority(at)) return false;
    const std::size_t count = at - digits;
    // A leading zero is not serialised: left to the full parser.
    if (value > 0xffff || (count > 1 && text[digits] == '0')) return false;
    // 2. 1. If buffer is not the empty string: ... 3. Set url's port to null,
    //    if port is url's scheme's default port; otherwise to port.
    if (count != 0 && value != default_port_of(kind)) {
      port = value;
      port_end = at;
    }
  }

  // https://url.spec.whatwg.org/#path-start-state: "If url is special, then:
  // ... Set state to path state. If c is neither U+002F (/) nor U+005C (\),
  // then decrease pointer by 1."
  // https://url.spec.whatwg.org/#path-state with c "?", "#" or the EOF code
  // point and an empty buffer: "Append buffer to url's path", the path [""]
  // that serialises as "/".
  const std::size_t path_start = at;
  const bool empty_path = at == size || text[at] == '?' || text[at] == '#';
  bool has_backslash = false;
  if (!empty_path) {
    has_backslash = text[at] == '\\';
    ++at;
    // https://url.spec.whatwg.org/#path-state 1. 4. 1. "If url's scheme is
    // "file", url's path is empty, and buffer is a Windows drive letter,
    // then replace the second code point in buffer with U+003A (:)": left
    // to the full parser, as a drive letter is to the other file states.
    if (is_file && starts_with_windows_drive_letter(input.substr(at))) return false;
    // https://url.spec.whatwg.org/#path-state: each segment after its "/" or
    // "\" (which url being special makes the same), copied, as long as it is
    // neither a single-dot nor a double-dot URL path segment and has nothing
    // to encode with the path percent-encode set.
    while (true) {
      if (at < size && (text[at] == '.' || text[at] == '%') && starts_dot_segment(text, at, size)) {
        return false;
      }
      at = scan_to(text, at, size, kStopsPath);
      if (at == size || (text[at] != '/' && text[at] != '\\')) break;
      has_backslash = has_backslash || text[at] == '\\';
      ++at;
    }
  }
  const std::size_t path_end = at;

  // https://url.spec.whatwg.org/#query-state: copied while nothing is to be
  // encoded with the special-query percent-encode set, to "#" or the end.
  std::size_t query_start = Url::kNone;
  if (at < size && text[at] == '?') {
    query_start = at;
    at = scan_to(text, at + 1, size, kStopsQuery);
  }
  // https://url.spec.whatwg.org/#fragment-state: the same with the fragment
  // percent-encode set, to the end.
  std::size_t fragment_start = Url::kNone;
  if (at < size && text[at] == '#') {
    fragment_start = at;
    at = scan_to(text, at + 1, size, kStopsFragment);
  }
  // Any other stop is a byte to encode.
  if (at != size) return false;

  // The href, straight into the URL's buffer: the scheme and "://", the
  // host, the input's port, "/" for an empty path, and the input from the
  // path on.
  const std::size_t host_out_end = host_start + host_length;
  const std::size_t pathname_start = host_out_end + (port_end - host_end);
  const std::size_t inserted = empty_path ? 1 : 0;
  const std::size_t href_size = pathname_start + inserted + (size - path_start);
  const auto href_offset = [&](std::size_t input_offset) {
    return static_cast<std::uint32_t>(input_offset - path_start + pathname_start + inserted);
  };
  std::unique_ptr<char[]> heap;
  char* href = url.href_.inline_buffer();
  if (href_size > Url::Href::kInline) {
    heap = std::make_unique_for_overwrite<char[]>(href_size);
    href = heap.get();
  }
  // The scheme in lower case and "://" are the first eight bytes of `head`
  // (which go on with the input's bytes after them).
  if (host_out == host_text.data() && host_length == host_text.size()) {
    copy_bytes(href, text, port_end);  // the host is the input's
    std::memcpy(href, &head, 8);
  } else {
    std::memcpy(href, &head, 8);
    copy_bytes(href + host_start, host_out, host_length);
    copy_bytes(href + host_out_end, text + host_end, port_end - host_end);
  }
  if (lower_host) {
    for (std::size_t i = host_start; i < host_out_end; ++i) href[i] = ascii_lower(href[i]);
  }
  if (empty_path) href[pathname_start] = '/';
  copy_bytes(href + pathname_start + inserted, text + path_start, size - path_start);
  if (has_backslash) {
    for (std::size_t i = href_offset(path_start); i < href_offset(path_end); ++i) {
      if (href[i] == '\\') href[i] = '/';
    }
  }
  if (heap) {
    url.href_.adopt(std::move(heap), static_cast<std::uint32_t>(href_size));
  } else {
    url.href_.set_inline_size(static_cast<std::uint32_t>(href_size));
  }
  url.scheme_end_ = static_cast<std::uint32_t>(scheme_length);
  url.has_host_ = true;
  url.username_end_ = url.host_start_ = static_cast<std::uint32_t>(host_start);
  url.host_end_ = static_cast<std::uint32_t>(host_out_end);
  url.port_ = port;
  url.pathname_start_ = static_cast<std::uint32_t>(pathname_start);
  url.query_start_ = query_start == Url::kNone ? Url::kNone : href_offset(query_start);
  url.fragment_start_ = fragment_start == Url::kNone ? Url::kNone : href_offset(fragment_start);
  return true;
}

}  // namespace trellis::url
