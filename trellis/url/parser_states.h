#pragma once
// The parts of the basic URL parser (https://url.spec.whatwg.org/#concept-basic-url-parser)
// that a whole-URL parse and a state-override parse share: the input's
// preprocessing, the code point classes, and the path, opaque path, query and
// fragment states, which write to a std::string or to the parser's
// HrefWriter. Internal to trellis/url.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "trellis/base/ascii.h"
#include "trellis/url/percent_encode.h"
#include "trellis/url/scan.h"

namespace trellis::url::parser {

constexpr int kEof = -1;

constexpr bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }

// https://url.spec.whatwg.org/#scheme-state: "ASCII alphanumeric, U+002B
// (+), U+002D (-), or U+002E (.)"
constexpr bool is_scheme_code_point(int c) {
  return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

// Bytes that end a run of bytes copied as they are: the set's own bytes and
// the state's delimiters.
inline constexpr ByteSet kPathStops = kPathSet.with("/\\");
inline constexpr ByteSet kOpaquePathStops = kC0ControlSet.with("?# ");

// The delimiters that the authority and host states look for, as bits of a
// table, so that a scan tests one table entry a byte.
enum Delimiter : std::uint8_t {
  kSlash = 1,       // "/"
  kBackslash = 2,   // "\", a "/" in a special URL
  kQueryOrFragment = 4,  // "?" or "#"
  kAt = 8,          // "@"
  kColon = 16,      // ":"
  kBracket = 32,    // "[" or "]"
};
struct Delimiters {
  std::uint8_t map[256];
  constexpr Delimiters() : map{} {
    map[static_cast<unsigned char>('/')] = kSlash;
    map[static_cast<unsigned char>('\\')] = kBackslash;
    map[static_cast<unsigned char>('?')] = kQueryOrFragment;
    map[static_cast<unsigned char>('#')] = kQueryOrFragment;
    map[static_cast<unsigned char>('@')] = kAt;
    map[static_cast<unsigned char>(':')] = kColon;
    map[static_cast<unsigned char>('[')] = kBracket;
    map[static_cast<unsigned char>(']')] = kBracket;
  }
};
inline constexpr Delimiters kDelimiters;

// The first position from `at` on whose byte is one of the delimiters in
// `mask`, or the size.
inline std::size_t find_delimiter(std::string_view input, std::size_t at, std::uint8_t mask) {
  const std::size_t size = input.size();
  while (at < size && (kDelimiters.map[static_cast<unsigned char>(input[at])] & mask) == 0) ++at;
  return at;
}

// What a byte is to the path state's common case, as bits: a segment's
// separator, the start of a possible dot segment ("." or "%" of "%2e"), the
// end of the path ("?", "#"), or a byte to encode.
enum PathByte : std::uint8_t {
  kPathSlash = 1,
  kPathBackslash = 2,
  kPathDotOrPercent = 4,
  kPathEnd = 8,
  kPathEncoded = 16,
};
struct PathBytes {
  std::uint8_t map[256];
  constexpr PathBytes() : map{} {
    for (int b = 0; b < 256; ++b) {
      if (kPathSet.contains(static_cast<unsigned char>(b))) map[b] = kPathEncoded;
    }
    map[static_cast<unsigned char>('/')] = kPathSlash;
    map[static_cast<unsigned char>('\\')] = kPathBackslash;
    map[static_cast<unsigned char>('.')] = kPathDotOrPercent;
    map[static_cast<unsigned char>('%')] = kPathDotOrPercent;
    map[static_cast<unsigned char>('?')] = kPathEnd;
    map[static_cast<unsigned char>('#')] = kPathEnd;
  }
};
inline constexpr PathBytes kPathBytes;

// The first position from `at` on at which the path's common case stops: a
// byte in `stops`, or a "." or "%" that starts a segment, segments being
// separated by the bytes in `separators` (`at` starts one when
// `segment_start`). One test a byte, without a branch at each separator.
inline std::size_t find_path_stop(std::string_view input, std::size_t at, std::uint8_t separators,
                                  std::uint8_t stops, bool segment_start) {
  const std::size_t size = input.size();
  std::uint8_t stop = segment_start ? stops | kPathDotOrPercent : stops;
  for (; at < size; ++at) {
    const std::uint8_t byte = kPathBytes.map[static_cast<unsigned char>(input[at])];
    if ((byte & stop) != 0) break;
    stop = (byte & separators) != 0 ? stops | kPathDotOrPercent : stops;
  }
  return at;
}

// The scheme state's code points, lower-cased, and 0 for any other byte.
struct SchemeLower {
  char map[256];
  constexpr SchemeLower() : map{} {
    for (int b = 0; b < 128; ++b) {
      if (is_scheme_code_point(b)) map[b] = ascii_lower(static_cast<char>(b));
    }
  }
};
inline constexpr SchemeLower kSchemeLower;

// https://url.spec.whatwg.org/#windows-drive-letter
// "two code points, of which the first is an ASCII alpha and the second is
// either U+003A (:) or U+007C (|)."
inline bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
// "its length is greater than or equal to 2; its first two code points are a
// Windows drive letter; its length is 2 or its third code point is U+002F
// (/), U+005C (\), U+003F (?), or U+0023 (#)."
inline bool starts_with_windows_drive_letter(std::string_view text) {
  if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) return false;
  if (text.size() == 2) return true;
  const char third = text[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

// https://url.spec.whatwg.org/#single-dot-path-segment
// "\".\" or an ASCII case-insensitive match for \"%2e\"."
inline bool is_single_dot_segment(std::string_view segment) {
  return segment == "." || ascii_equal_ignoring_case(segment, "%2e");
}

// https://url.spec.whatwg.org/#double-dot-path-segment
// "\"..\" or an ASCII case-insensitive match for \".%2e\", \"%2e.\", or
// \"%2e%2e\"."
inline bool is_double_dot_segment(std::string_view segment) {
  switch (segment.size()) {
    case 2: return segment == "..";
    case 4:
      return ascii_equal_ignoring_case(segment, ".%2e") ||
             ascii_equal_ignoring_case(segment, "%2e.");
    case 6: return ascii_equal_ignoring_case(segment, "%2e%2e");
    default: return false;
  }
}

// A serialised list path is "/" and a segment for each segment; it lies in
// `out` from `path_start` on.
//
// https://url.spec.whatwg.org/#shorten-a-urls-path
template <class Out>
void shorten_path(Out& out, std::size_t path_start, bool is_file) {
  const std::string_view path(out.data() + path_start, out.size() - path_start);
  // 3. If url's scheme is "file", path's size is 1, and path[0] is a
  //    normalized Windows drive letter, then return.
  if (is_file && path.size() == 3 && is_ascii_alpha(path[1]) && path[2] == ':') return;
  // 4. Remove path's last item, if any.
  if (path.empty()) return;
  out.resize(std::string_view(out.data(), out.size()).rfind('/'));
}

// https://url.spec.whatwg.org/#path-state, from input[pointer] until EOF or,
// without a state override, until "?" or "#" (whose position it returns).
template <class Out>
std::size_t run_path_state(std::string_view input, std::size_t pointer, Out& out,
                           std::size_t path_start, bool is_special, bool is_file,
                           bool state_override) {
  const std::size_t size = input.size();
  while (true) {
    // The buffer: the segment is percent-encoded straight after its "/".
    const std::size_t segment_start = out.size();
    out.push_back('/');
    int c = kEof;
    while (pointer < size) {
      std::size_t run_end = pointer;
      while (run_end < size && !kPathStops.contains(input[run_end])) ++run_end;
      out.append(input.data() + pointer, run_end - pointer);
      pointer = run_end;
      if (pointer == size) break;
      const auto byte = static_cast<unsigned char>(input[pointer]);
      if (byte == '/' || (is_special && byte == '\\') ||
          (!state_override && (byte == '?' || byte == '#'))) {
        c = byte;
        break;
      }
      // 2. Otherwise, run these steps: ... 3. UTF-8 percent-encode c using
      //    the path percent-encode set and append the result to buffer.
      if (byte >= 0x80) {
        pointer = utf8_percent_encode_sequence(out, input, pointer);
      } else if (kPathSet.contains(byte)) {
        append_percent_encoded_byte(out, byte);
        ++pointer;
      } else {
        out.push_back(static_cast<char>(byte));  // "\" in a URL that is not special
        ++pointer;
      }
    }
    // 1. If one of the following is true: c is the EOF code point or U+002F
    //    (/); url is special and c is U+005C (\); state override is not given
    //    and c is U+003F (?) or U+0023 (#), then:
    const std::string_view buffer(out.data() + segment_start + 1, out.size() - segment_start - 1);
    const bool slash = c == '/' || c == '\\';
    // A dot segment starts with "." or "%" (of "%2e"): the others skip the
    // checks.
    const bool may_be_dot_segment = !buffer.empty() && (buffer[0] == '.' || buffer[0] == '%');
    if (may_be_dot_segment && is_double_dot_segment(buffer)) {
      // 2. If buffer is a double-dot URL path segment, then: 1. Shorten url's
      //    path. 2. If neither c is U+002F (/), nor url is special and c is
      //    U+005C (\), append the empty string to url's path.
      out.resize(segment_start);
      shorten_path(out, path_start, is_file);
      if (!slash) out.push_back('/');
    } else if (may_be_dot_segment && is_single_dot_segment(buffer)) {
      // 3. Otherwise, if buffer is a single-dot URL path segment and if
      //    neither c is U+002F (/), nor url is special and c is U+005C (\),
      //    append the empty string to url's path.
      out.resize(segment_start);
      if (!slash) out.push_back('/');
    } else if (is_file && segment_start == path_start && is_windows_drive_letter(buffer)) {
      // 4. Otherwise, if buffer is not a single-dot URL path segment, then:
      //    1. If url's scheme is "file", url's path is empty, and buffer is a
      //    Windows drive letter, then replace the second code point in
      //    buffer with U+003A (:). 2. Append buffer to url's path.
      out[segment_start + 2] = ':';
    }
    // 5. Set buffer to the empty string. 6-7. "?" and "#" go on to the query
    //    and fragment states (the caller's).
    if (!slash) return pointer;
    ++pointer;
  }
}

// https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state, until EOF,
// "?" or "#" (whose position it returns).
template <class Out>
std::size_t run_opaque_path_state(std::string_view input, std::size_t pointer, Out& out) {
  const std::size_t size = input.size();
  while (pointer < size) {
    std::size_t run_end = pointer;
    while (run_end < size && !kOpaquePathStops.contains(input[run_end])) ++run_end;
    out.append(input.data() + pointer, run_end - pointer);
    pointer = run_end;
    if (pointer == size) break;
    const auto byte = static_cast<unsigned char>(input[pointer]);
    // 1-2. If c is U+003F (?) ... Otherwise, if c is U+0023 (#) ...: the
    //    query or the fragment follows.
    if (byte == '?' || byte == '#') return pointer;
    if (byte == ' ') {
      // 3. Otherwise, if c is U+0020 SPACE: 2. If remaining starts with U+003F
      //    (?) or U+0023 (#), then append "%20" to url's path. 3. Otherwise,
      //    append U+0020 SPACE to url's path.
      const char next = pointer + 1 < size ? input[pointer + 1] : '\0';
      if (next == '?' || next == '#') {
        out.append("%20", 3);
      } else {
        out.push_back(' ');
      }
      ++pointer;
    } else if (byte >= 0x80) {
      // 4. Otherwise, if c is not the EOF code point: ... 3. UTF-8
      //    percent-encode c using the C0 control percent-encode set and
      //    append the result to url's path.
      pointer = utf8_percent_encode_sequence(out, input, pointer);
    } else {
      append_percent_encoded_byte(out, byte);
      ++pointer;
    }
  }
  return pointer;
}

// https://url.spec.whatwg.org/#query-state, until EOF or, without a state
// override, "#" (whose position it returns). Encoding is UTF-8, so the
// buffer can be encoded as it is read.
template <class Out>
std::size_t run_query_state(std::string_view input, std::size_t pointer, Out& out,
                            bool is_special, bool state_override) {
  // 2. ... 1. Let queryPercentEncodeSet be the special-query percent-encode
  //    set if url is special; otherwise the query percent-encode set.
  const ByteSet& set = is_special ? kSpecialQuerySet : kQuerySet;
  const std::size_t size = input.size();
  while (pointer < size) {
    std::size_t run_end = pointer;
    while (run_end < size && !set.contains(input[run_end])) ++run_end;
    out.append(input.data() + pointer, run_end - pointer);
    pointer = run_end;
    if (pointer == size) break;
    const auto byte = static_cast<unsigned char>(input[pointer]);
    // 2. If one of the following is true: state override is not given and c
    //    is U+0023 (#); c is the EOF code point: then ... 4. If c is U+0023
    //    (#), then set url's fragment to the empty string and state to
    //    fragment state.
    if (byte == '#' && !state_override) return pointer;
    if (byte >= 0x80) {
      pointer = utf8_percent_encode_sequence(out, input, pointer);
    } else {
      append_percent_encoded_byte(out, byte);
      ++pointer;
    }
  }
  return pointer;
}

// https://url.spec.whatwg.org/#fragment-state: "UTF-8 percent-encode c using
// the fragment percent-encode set and append the result to url's fragment",
// for every c until EOF.
template <class Out>
void run_fragment_state(std::string_view input, std::size_t pointer, Out& out) {
  utf8_percent_encode(out, input.substr(pointer), kFragmentSet);
}

// The port state's number: the digits' value, or none when it is not a
// 16-bit unsigned integer.
inline std::optional<std::uint32_t> port_value(std::string_view digits) {
  std::uint32_t port = 0;
  for (char digit : digits) {
    port = port * 10 + static_cast<std::uint32_t>(digit - '0');
    if (port > 0xffff) return std::nullopt;
  }
  return port;
}

// The input with the standard's preprocessing: without a url, leading and
// trailing C0 control or space removed; always, every ASCII tab or newline
// removed. A copy is made only when there is a tab or newline.
class PreparedInput {
 public:
  PreparedInput(std::string_view input, bool trim) {
    if (trim) {
      // 1. If url is not given: ... 3. Remove any leading and trailing C0
      //    control or space from input.
      std::size_t begin = 0;
      std::size_t end = input.size();
      while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
      while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
      input = input.substr(begin, end - begin);
    }
    // 3. Remove all ASCII tab or newline from input.
    const bool has_tab_or_newline = contains_tab_or_newline(input);
    if (has_tab_or_newline) {
      copy_.reserve(input.size());
      for (char c : input) {
        if (c != '\t' && c != '\n' && c != '\r') copy_.push_back(c);
      }
      view_ = copy_;
    } else {
      view_ = input;
    }
  }
  PreparedInput(const PreparedInput&) = delete;
  PreparedInput& operator=(const PreparedInput&) = delete;
  std::string_view view() const { return view_; }

 private:
  std::string copy_;
  std::string_view view_;
};

}  // namespace trellis::url::parser
