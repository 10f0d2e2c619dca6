#include "trellis/url/host.h"

#include <cstddef>

#include "trellis/base/ascii.h"
#include "trellis/base/percent_decode.h"
#include "trellis/url/percent_encode.h"
#include "trellis/url/serialize_integer.h"

namespace trellis::url {
namespace {

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// https://url.spec.whatwg.org/#concept-opaque-host-parser
bool parse_opaque_host(std::string_view input, std::string& out) {
  // 1. If input contains a forbidden host code point, host-invalid-code-point
  //    validation error, return failure.
  for (char c : input) {
    if (kForbiddenHostCodePoints.contains(c)) return false;
  }
  // 2-3. (validation errors only)
  // 4. Return the result of running UTF-8 percent-encode on input using the
  //    C0 control percent-encode set.
  utf8_percent_encode(out, input, kC0ControlSet);
  return true;
}

// https://url.spec.whatwg.org/#ipv4-number-parser
// The number saturates at 2^32: a part that large fails the IPv4 parser
// whatever its exact value.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  // 1. If input is the empty string, then return failure.
  if (input.empty()) return std::nullopt;
  // 3. Let R be 10.
  unsigned radix = 10;
  // 4. If input contains at least two code points and the first two code
  //    points are either "0X" or "0x", then: ... remove the first two code
  //    points from input. Set R to 16.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    // 5. Otherwise, if input contains at least two code points and the first
    //    code point is U+0030 (0), then: ... remove the first code point
    //    from input. Set R to 8.
    input.remove_prefix(1);
    radix = 8;
  }
  // 6. If input is the empty string, then return (0, true).
  if (input.empty()) return 0;
  // 7. If input contains a code point that is not a radix-R digit, then
  //    return failure.
  // 8. Let output be the mathematical integer value that is represented by
  //    input in radix-R notation ...
  constexpr std::uint64_t kSaturated = std::uint64_t{1} << 32;
  std::uint64_t output = 0;
  for (char c : input) {
    unsigned digit = 0;
    if (radix == 16) {
      if (!is_ascii_hex_digit(c)) return std::nullopt;
      digit = static_cast<unsigned>(ascii_hex_digit_value(c));
    } else {
      if (!is_ascii_digit(c) || static_cast<unsigned>(c - '0') >= radix) return std::nullopt;
      digit = static_cast<unsigned>(c - '0');
    }
    output = output * radix + digit;
    if (output > kSaturated) output = kSaturated;
  }
  // 9. Return (output, validationError).
  return output;
}

}  // namespace

// https://url.spec.whatwg.org/#concept-host-parser
bool parse_host(std::string_view input, bool is_opaque, std::string& out) {
  // 1. If input starts with U+005B ([), then:
  if (!input.empty() && input.front() == '[') {
    // 1. If input does not end with U+005D (]), IPv6-unclosed validation
    //    error, return failure.
    if (input.size() < 2 || input.back() != ']') return false;
    // 2. Return the result of IPv6 parsing input with its leading U+005B ([)
    //    and trailing U+005D (]) removed.
    const std::optional<Ipv6Address> address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return false;
    out.push_back('[');
    serialize_ipv6(*address, out);
    out.push_back(']');
    return true;
  }
  // 2. If isOpaque is true, then return the result of opaque-host parsing
  //    input.
  if (is_opaque) return parse_opaque_host(input, out);
  // 3. Assert: input is not the empty string.
  // 4. (validation error only)
  // 5. Let domain be the result of running UTF-8 decode without BOM on the
  //    percent-decoding of input.
  // NOTE: the decoding is left to the domain parser, which fails on the U+FFFD
  // that invalid UTF-8 would decode to.
  std::string decoded;
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos) {
    percent_decode(input, decoded);
    domain = decoded;
  }
  // 6. Let asciiDomain be the result of running domain parser with domain and
  //    false.
  // 7. If asciiDomain is failure, then return failure.
  const std::size_t start = out.size();
  if (!parse_domain(domain, out)) return false;
  const std::string_view ascii_domain(out.data() + start, out.size() - start);
  // 8. If asciiDomain ends in a number: ... return the result of IPv4 parsing
  //    asciiDomain.
  if (ends_in_a_number(ascii_domain)) {
    const std::optional<std::uint32_t> address = parse_ipv4(ascii_domain);
    out.resize(start);
    if (!address) return false;
    serialize_ipv4(*address, out);
  }
  // 9. Return asciiDomain.
  return true;
}

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input) {
  // 2. Let parts be the result of strictly splitting input on U+002E (.).
  // 3. If the last item in parts is the empty string, then remove the last
  //    item from parts.
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  // 4. Let last be the last item in parts.
  std::size_t start = input.size();
  while (start > 0 && input[start - 1] != '.') --start;
  const std::string_view last = input.substr(start);
  // Both answers below need a last item that starts with a digit.
  if (last.empty() || !is_ascii_digit(last[0])) return false;
  // 6. If parsing last as an IPv4 number does not return failure, then return
  //    true. ("0x" or "0X" followed by zero or more ASCII hex digits.)
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    for (char c : last.substr(2)) {
      if (!is_ascii_hex_digit(c)) return false;
    }
    return true;
  }
  // 5. If last is not the empty string and contains only ASCII digits, then
  //    return true.
  for (char c : last) {
    if (!is_ascii_digit(c)) return false;
  }
  return true;
  // 7. Return false. (Above.)
}

// https://url.spec.whatwg.org/#concept-ipv4-parser
std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  // 1. Let parts be the result of strictly splitting input on U+002E (.).
  // 2. If the last item in parts is the empty string, then: ... If parts's
  //    size is greater than 1, then remove the last item from parts.
  if (input.size() > 1 && input.back() == '.') input.remove_suffix(1);
  std::uint64_t numbers[4];
  std::size_t count = 0;
  std::size_t part_start = 0;
  while (true) {
    const std::size_t dot = input.find('.', part_start);
    const std::string_view part = input.substr(
        part_start, dot == std::string_view::npos ? std::string_view::npos : dot - part_start);
    // 4. If parts's size is greater than 4, IPv4-too-many-parts validation
    //    error, return failure.
    if (count == 4) return std::nullopt;
    // 6. For each part of parts: 1. Let result be the result of parsing part.
    //    2. If result is failure, ... return failure.
    const std::optional<std::uint64_t> number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    // 4. Append result[0] to numbers.
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    part_start = dot + 1;
  }
  // 8. If any but the last item in numbers is greater than 255, then return
  //    failure.
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // 9. If the last item in numbers is greater than or equal to
  //    256^(5 − numbers's size), then return failure.
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  // 10. Let ipv4 be the last item in numbers.
  std::uint64_t ipv4 = numbers[count - 1];
  // 11-13. For each n of numbers (but the last): increment ipv4 by
  //    n × 256^(3 − counter); increment counter by 1.
  for (std::size_t counter = 0; counter + 1 < count; ++counter) {
    ipv4 += numbers[counter] << (8 * (3 - counter));
  }
  // 14. Return ipv4.
  return static_cast<std::uint32_t>(ipv4);
}

// https://url.spec.whatwg.org/#concept-ipv6-parser
std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
  // "c" is the code point at the pointer, or EOF (here -1) past the end.
  std::size_t pointer = 0;
  const auto c = [&](std::size_t at) -> int {
    return at < input.size() ? static_cast<unsigned char>(input[at]) : -1;
  };
  // 1. Let address be a new IPv6 address whose pieces are all 0.
  Ipv6Address address{};
  // 2. Let pieceIndex be 0.
  std::size_t piece_index = 0;
  // 3. Let compress be null.
  std::optional<std::size_t> compress;
  // 5. If c is U+003A (:), then:
  if (c(pointer) == ':') {
    // 1. If remaining does not start with U+003A (:), IPv6-invalid-compression
    //    validation error, return failure.
    if (c(pointer + 1) != ':') return std::nullopt;
    // 2. Increase pointer by 2.
    pointer += 2;
    // 3. Increase pieceIndex by 1 and then set compress to pieceIndex.
    compress = ++piece_index;
  }
  // 6. While c is not the EOF code point:
  while (c(pointer) != -1) {
    // 1. If pieceIndex is 8, IPv6-too-many-pieces validation error, return
    //    failure.
    if (piece_index == 8) return std::nullopt;
    // 2. If c is U+003A (:), then:
    if (c(pointer) == ':') {
      // 1. If compress is non-null, IPv6-multiple-compression validation
      //    error, return failure.
      if (compress) return std::nullopt;
      // 2. Increase pointer and pieceIndex by 1, set compress to pieceIndex,
      //    and then continue.
      ++pointer;
      compress = ++piece_index;
      continue;
    }
    // 3. Let value and length be 0.
    unsigned value = 0;
    std::size_t length = 0;
    // 4. While length is less than 4 and c is an ASCII hex digit, set value to
    //    value × 0x10 + c interpreted as hexadecimal number, and increase
    //    pointer and length by 1.
    while (length < 4 && c(pointer) != -1) {
      const int digit = ascii_hex_digit_value(static_cast<char>(c(pointer)));
      if (digit < 0) break;
      value = value * 0x10 + static_cast<unsigned>(digit);
      ++pointer;
      ++length;
    }
    // 5. If c is U+002E (.), then:
    if (c(pointer) == '.') {
      // 1. If length is 0, IPv4-in-IPv6-invalid-code-point validation error,
      //    return failure.
      if (length == 0) return std::nullopt;
      // 2. Decrease pointer by length.
      pointer -= length;
      // 3. If pieceIndex is greater than 6, IPv4-in-IPv6-too-many-pieces
      //    validation error, return failure.
      if (piece_index > 6) return std::nullopt;
      // 4. Let numbersSeen be 0.
      int numbers_seen = 0;
      // 5. While c is not the EOF code point:
      while (c(pointer) != -1) {
        // 1. Let ipv4Piece be null.
        int ipv4_piece = -1;
        // 2. If numbersSeen is greater than 0, then: 1. If c is a U+002E (.)
        //    and numbersSeen is less than 4, then increase pointer by 1.
        //    2. Otherwise, ... return failure.
        if (numbers_seen > 0) {
          if (c(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        // 3. If c is not an ASCII digit, IPv4-in-IPv6-invalid-code-point
        //    validation error, return failure.
        if (c(pointer) == -1 || !is_ascii_digit(static_cast<char>(c(pointer)))) return std::nullopt;
        // 4. While c is an ASCII digit:
        while (c(pointer) != -1 && is_ascii_digit(static_cast<char>(c(pointer)))) {
          // 1. Let number be c interpreted as decimal number.
          const int number = c(pointer) - '0';
          // 2. If ipv4Piece is null, then set ipv4Piece to number.
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            // 3. Otherwise, if ipv4Piece is 0, ... return failure.
            return std::nullopt;
          } else {
            // 4. Otherwise, set ipv4Piece to ipv4Piece × 10 + number.
            ipv4_piece = ipv4_piece * 10 + number;
          }
          // 5. If ipv4Piece is greater than 255, ... return failure.
          if (ipv4_piece > 255) return std::nullopt;
          // 6. Increase pointer by 1.
          ++pointer;
        }
        // 5. Set address[pieceIndex] to address[pieceIndex] × 0x100 + ipv4Piece.
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        // 6. Increase numbersSeen by 1.
        ++numbers_seen;
        // 7. If numbersSeen is 2 or 4, then increase pieceIndex by 1.
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      // 6. If numbersSeen is not 4, IPv4-in-IPv6-too-few-parts validation
      //    error, return failure.
      if (numbers_seen != 4) return std::nullopt;
      // 7. Break.
      break;
    }
    if (c(pointer) == ':') {
      // 6. Otherwise, if c is U+003A (:): 1. Increase pointer by 1. 2. If c is
      //    the EOF code point, IPv6-invalid-code-point validation error,
      //    return failure.
      ++pointer;
      if (c(pointer) == -1) return std::nullopt;
    } else if (c(pointer) != -1) {
      // 7. Otherwise, if c is not the EOF code point, IPv6-invalid-code-point
      //    validation error, return failure.
      return std::nullopt;
    }
    // 8. Set address[pieceIndex] to value.
    address[piece_index] = static_cast<std::uint16_t>(value);
    // 9. Increase pieceIndex by 1.
    ++piece_index;
  }
  if (compress) {
    // 7. If compress is non-null, then: 1. Let swaps be pieceIndex − compress.
    std::size_t swaps = piece_index - *compress;
    // 2. Set pieceIndex to 7.
    piece_index = 7;
    // 3. While pieceIndex is not 0 and swaps is greater than 0, swap
    //    address[pieceIndex] with address[compress + swaps − 1], and then
    //    decrease both pieceIndex and swaps by 1.
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    // 8. Otherwise, if compress is null and pieceIndex is not 8,
    //    IPv6-too-few-pieces validation error, return failure.
    return std::nullopt;
  }
  // 9. Return address.
  return address;
}

// https://url.spec.whatwg.org/#concept-ipv6-serializer
void serialize_ipv6(const Ipv6Address& address, std::string& out) {
  // 2. Let compress be the result of finding the IPv6 address compressed
  //    piece index given address.
  // https://url.spec.whatwg.org/#find-the-ipv6-address-compressed-piece-index
  // The longest run of zero pieces longer than one; the first such on a tie.
  std::optional<std::size_t> compress;
  std::size_t longest_size = 1;
  std::optional<std::size_t> found_index;
  std::size_t found_size = 0;
  for (std::size_t piece_index = 0; piece_index < 8; ++piece_index) {
    if (address[piece_index] != 0) {
      if (found_size > longest_size) {
        compress = found_index;
        longest_size = found_size;
      }
      found_index.reset();
      found_size = 0;
    } else {
      if (!found_index) found_index = piece_index;
      ++found_size;
    }
  }
  if (found_size > longest_size) compress = found_index;
  // 3. Let ignore0 be false.
  bool ignore0 = false;
  // Written to a buffer first: at most eight pieces of four digits and
  // seven ":".
  char text[39];
  std::size_t length = 0;
  // 4. For each pieceIndex of address's pieces's indices:
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t piece_index = 0; piece_index < 8; ++piece_index) {
    // 1. If ignore0 is true and address[pieceIndex] is 0, then continue.
    if (ignore0 && address[piece_index] == 0) continue;
    // 2. Otherwise, if ignore0 is true, set ignore0 to false.
    ignore0 = false;
    // 3. If compress is pieceIndex, then: append "::" if pieceIndex is 0,
    //    otherwise U+003A (:); set ignore0 to true and continue.
    if (compress == piece_index) {
      text[length++] = ':';
      if (piece_index == 0) text[length++] = ':';
      ignore0 = true;
      continue;
    }
    // 4. Append address[pieceIndex], represented as the shortest possible
    //    lowercase hexadecimal number, to output.
    const unsigned piece = address[piece_index];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xf;
      if (digit != 0 || started || shift == 0) {
        text[length++] = kHex[digit];
        started = true;
      }
    }
    // 5. If pieceIndex is not 7, then append U+003A (:) to output.
    if (piece_index != 7) text[length++] = ':';
  }
  out.append(text, length);
}

}  // namespace trellis::url
