#include "trellis/app/json_scan.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <charconv>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string>

#include <locale.h>

#include <nlohmann/json.hpp>

namespace trellis::app {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether the number's value is finite as a double. The JSON library reads a
// number that is no 64-bit integer as a double and refuses one that
// overflows, while one that underflows reads as zero.
bool finite_as_double(std::string_view token, bool is_integer) {
  double value = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (error == std::errc()) return std::isfinite(value);
  if (is_integer) return false;  // an integer cannot underflow
  // Out of range either way: strtod tells overflow (infinity) from underflow,
  // in the C locale whatever the process's is.
  static const locale_t c_numeric = newlocale(LC_NUMERIC_MASK, "C", nullptr);
  const std::string copy(token);
  return std::isfinite(strtod_l(copy.c_str(), nullptr, c_numeric));
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  const char* at() const { return at_; }

  // The JSON library skips a byte-order mark at the start of its input.
  void skip_byte_order_mark() {
    if (end_ - at_ >= 3 && at_[0] == '\xEF' && at_[1] == '\xBB' && at_[2] == '\xBF') at_ += 3;
  }

  void skip_blanks() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
  }

  bool take(char c) {
    if (at_ == end_ || *at_ != c) return false;
    ++at_;
    return true;
  }

  bool peek(char c) const { return at_ != end_ && *at_ == c; }

  bool at_end() {
    skip_blanks();
    return at_ == end_;
  }

  // One value, its arrays and objects iteratively: nesting costs no stack.
  JsonScanFault value(std::size_t max_depth) {
    open_.clear();
    for (;;) {
      // A value is expected here.
      skip_blanks();
      if (peek('{') || peek('[')) {
        if (open_.size() == max_depth) return JsonScanFault::kTooDeep;
        const bool is_object = *at_++ == '{';
        open_.push_back(is_object);
        skip_blanks();
        if (!take(is_object ? '}' : ']')) {
          if (is_object && !key()) return JsonScanFault::kMalformed;
          continue;
        }
        open_.pop_back();
      } else if (!scalar()) {
        return JsonScanFault::kMalformed;
      }
      // After a value: close what ends here, until a comma asks for another.
      for (;;) {
        if (open_.empty()) return JsonScanFault::kNone;
        skip_blanks();
        const bool in_object = open_.back();
        if (take(',')) {
          if (in_object && !key()) return JsonScanFault::kMalformed;
          break;
        }
        if (!take(in_object ? '}' : ']')) return JsonScanFault::kMalformed;
        open_.pop_back();
      }
    }
  }

  // A string and the colon after it; `text` is what lies between the quotes.
  bool key(std::string_view* text = nullptr) {
    skip_blanks();
    const char* start = at_ + 1;
    if (!peek('"') || !string()) return false;
    if (text != nullptr) *text = std::string_view(start, static_cast<std::size_t>(at_ - 1 - start));
    skip_blanks();
    return take(':');
  }

 private:
  bool scalar() {
    if (at_ == end_) return false;
    switch (*at_) {
      case '"': return string();
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool digits() {
    if (at_ == end_ || !is_digit(*at_)) return false;
    while (at_ != end_ && is_digit(*at_)) ++at_;
    return true;
  }

  bool number() {
    const char* start = at_;
    take('-');
    if (take('0')) {
    } else if (!digits()) {
      return false;
    }
    bool is_integer = true;
    if (take('.')) {
      if (!digits()) return false;
      is_integer = false;
    }
    if (take('e') || take('E')) {
      if (!take('+')) take('-');
      if (!digits()) return false;
      is_integer = false;
    }
    const std::string_view token(start, static_cast<std::size_t>(at_ - start));
    // Up to 18 digits always fit a 64-bit integer.
    if (is_integer && token.size() <= 18) return true;
    if (is_integer) {
      const char* begin = token.data();
      const char* end = token.data() + token.size();
      std::errc error;
      if (token.front() == '-') {
        std::int64_t value = 0;
        error = std::from_chars(begin, end, value).ec;
      } else {
        std::uint64_t value = 0;
        error = std::from_chars(begin, end, value).ec;
      }
      if (error == std::errc()) return true;
    }
    return finite_as_double(token, is_integer);
  }

  // Skips the plain ASCII of a string sixteen bytes at a time: long texts
  // are what a large call is made of.
  void skip_plain_text() {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (end_ - at_ >= 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at_));
      // Signed, a byte from 0x80 is below the space too.
      const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                                         _mm_cmplt_epi8(chunk, space));
      if (const int mask = _mm_movemask_epi8(stops); mask != 0) {
        at_ += __builtin_ctz(static_cast<unsigned>(mask));
        return;
      }
      at_ += 16;
    }
#endif
  }

  bool string() {
    ++at_;  // the opening quote
    while (at_ != end_) {
      skip_plain_text();
      if (at_ == end_) break;
      const auto c = static_cast<unsigned char>(*at_);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c == '\\') {
        if (!escape()) return false;
      } else if (c < 0x20) {
        return false;
      } else if (c < 0x80) {
        ++at_;
      } else if (!multibyte()) {
        return false;
      }
    }
    return false;
  }

  // Four hex digits after "\u"; -1 when they are not.
  int code_unit() {
    if (end_ - at_ < 6 || at_[0] != '\\' || at_[1] != 'u') return -1;
    int unit = 0;
    for (int i = 2; i < 6; ++i) {
      const int digit = hex_value(at_[i]);
      if (digit < 0) return -1;
      unit = unit * 16 + digit;
    }
    at_ += 6;
    return unit;
  }

  bool escape() {
    if (end_ - at_ < 2) return false;
    switch (at_[1]) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        at_ += 2;
        return true;
      case 'u': break;
      default: return false;
    }
    const int unit = code_unit();
    if (unit < 0) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a low surrogate alone
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const int low = code_unit();
      return low >= 0xDC00 && low <= 0xDFFF;
    }
    return true;
  }

  // A UTF-8 sequence of two to four bytes: no overlong form, no surrogate,
  // nothing past U+10FFFF.
  bool multibyte() {
    const auto lead = static_cast<unsigned char>(*at_);
    int continuation = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      continuation = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      continuation = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      continuation = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (end_ - at_ <= continuation) return false;
    for (int i = 1; i <= continuation; ++i) {
      const auto byte = static_cast<unsigned char>(at_[i]);
      if (byte < low || byte > high) return false;
      low = 0x80;
      high = 0xBF;
    }
    at_ += continuation + 1;
    return true;
  }

  const char* at_;
  const char* end_;
  std::vector<bool> open_;  // per open array or object: whether it is an object
};

}  // namespace

JsonScanFault scan_json(std::string_view text, std::size_t max_depth) {
  Scanner scanner(text);
  scanner.skip_byte_order_mark();
  const JsonScanFault fault = scanner.value(max_depth);
  if (fault != JsonScanFault::kNone) return fault;
  return scanner.at_end() ? JsonScanFault::kNone : JsonScanFault::kMalformed;
}

JsonObjectScan scan_json_object(std::string_view text, std::size_t member_depth) {
  JsonObjectScan scan;
  Scanner scanner(text);
  scanner.skip_byte_order_mark();
  scanner.skip_blanks();
  auto finish = [&](JsonScanFault fault) {
    scan.fault = fault != JsonScanFault::kNone || scanner.at_end() ? fault : JsonScanFault::kMalformed;
    if (scan.fault != JsonScanFault::kNone) scan.members.clear();
    return std::move(scan);
  };
  if (!scanner.take('{')) return finish(scanner.value(member_depth + 1));
  scan.is_object = true;
  scanner.skip_blanks();
  if (scanner.take('}')) return finish(JsonScanFault::kNone);
  for (;;) {
    JsonMember member;
    if (!scanner.key(&member.key)) return finish(JsonScanFault::kMalformed);
    scanner.skip_blanks();
    const char* start = scanner.at();
    const JsonScanFault fault = scanner.value(member_depth);
    if (fault == JsonScanFault::kTooDeep) scan.deep_key = member.key;
    if (fault != JsonScanFault::kNone) return finish(fault);
    member.value = std::string_view(start, static_cast<std::size_t>(scanner.at() - start));
    scan.members.push_back(member);
    scanner.skip_blanks();
    if (scanner.take('}')) return finish(JsonScanFault::kNone);
    if (!scanner.take(',')) return finish(JsonScanFault::kMalformed);
  }
}

std::string decoded_json_string(std::string_view between_quotes) {
  if (between_quotes.find('\\') == std::string_view::npos) return std::string(between_quotes);
  // Escapes are rare and short: the library decodes them.
  const std::string quoted = '"' + std::string(between_quotes) + '"';
  const nlohmann::json value = nlohmann::json::parse(quoted, nullptr, false);
  return value.is_string() ? value.get<std::string>() : std::string();
}

std::optional<std::vector<std::uint8_t>> read_json_bytes(std::string_view text) {
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  auto skip_blanks = [&] {
    while (at != end && (*at == ' ' || *at == '\n' || *at == '\r' || *at == '\t')) ++at;
  };
  skip_blanks();
  if (at == end || *at++ != '[') return std::nullopt;
  std::vector<std::uint8_t> bytes;
  skip_blanks();
  if (at != end && *at == ']') {
    ++at;
  } else {
    // Exact for an array of numbers: one element more than its commas.
    bytes.reserve(static_cast<std::size_t>(std::count(at, end, ',')) + 1);
    for (;;) {
      skip_blanks();
      if (at == end || !is_digit(*at)) return std::nullopt;
      unsigned value = 0;
      const char* first = at;
      while (at != end && is_digit(*at) && at - first < 4) value = value * 10 + static_cast<unsigned>(*at++ - '0');
      // A leading zero, a fourth digit, a fraction or an exponent: no byte.
      if (value > 255 || (*first == '0' && at - first > 1)) return std::nullopt;
      if (at != end && (is_digit(*at) || *at == '.' || *at == 'e' || *at == 'E')) return std::nullopt;
      bytes.push_back(static_cast<std::uint8_t>(value));
      skip_blanks();
      if (at == end) return std::nullopt;
      if (*at == ']') {
        ++at;
        break;
      }
      if (*at++ != ',') return std::nullopt;
    }
  }
  skip_blanks();
  if (at != end) return std::nullopt;
  return bytes;
}

}  // namespace trellis::app
