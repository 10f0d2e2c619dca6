#pragma once
// Percent-encoding (WHATWG URL Standard, https://url.spec.whatwg.org/#percent-encoded-bytes):
// the percent-encode sets as byte tables, and UTF-8 percent-encoding of a
// UTF-8 text into an output buffer. Internal to trellis/url.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "trellis/base/utf8.h"

namespace trellis::url {

// A set of bytes: the ASCII code points of a percent-encode set, plus every
// byte from 0x80 on (each set holds all non-ASCII code points, so every byte
// of their UTF-8 form is encoded).
class ByteSet {
 public:
  constexpr bool contains(unsigned char byte) const { return bits_[byte]; }
  constexpr bool contains(char c) const { return bits_[static_cast<unsigned char>(c)]; }

  static constexpr ByteSet c0_control() {
    ByteSet set;
    for (int b = 0; b < 0x20; ++b) set.bits_[b] = true;
    for (int b = 0x7f; b < 0x100; ++b) set.bits_[b] = true;
    return set;
  }
  constexpr ByteSet with(std::string_view chars) const {
    ByteSet set = *this;
    for (char c : chars) set.bits_[static_cast<unsigned char>(c)] = true;
    return set;
  }

 private:
  std::array<bool, 256> bits_{};
};

// https://url.spec.whatwg.org/#c0-control-percent-encode-set
// "The C0 control percent-encode set are the C0 controls and all code points
// greater than U+007E (~)."
inline constexpr ByteSet kC0ControlSet = ByteSet::c0_control();
// https://url.spec.whatwg.org/#fragment-percent-encode-set
// "... the C0 control percent-encode set and U+0020 SPACE, U+0022 ("),
// U+003C (<), U+003E (>), and U+0060 (`)."
inline constexpr ByteSet kFragmentSet = kC0ControlSet.with(" \"<>`");
// https://url.spec.whatwg.org/#query-percent-encode-set
// "... the C0 control percent-encode set and U+0020 SPACE, U+0022 ("),
// U+0023 (#), U+003C (<), and U+003E (>)."
inline constexpr ByteSet kQuerySet = kC0ControlSet.with(" \"#<>");
// https://url.spec.whatwg.org/#special-query-percent-encode-set
// "... the query percent-encode set and U+0027 (')."
inline constexpr ByteSet kSpecialQuerySet = kQuerySet.with("'");
// https://url.spec.whatwg.org/#path-percent-encode-set
// "... the query percent-encode set and U+003F (?), U+005E (^), U+0060 (`),
// U+007B ({), and U+007D (})."
inline constexpr ByteSet kPathSet = kQuerySet.with("?^`{}");
// https://url.spec.whatwg.org/#userinfo-percent-encode-set
// "... the path percent-encode set and U+002F (/), U+003A (:), U+003B (;),
// U+003D (=), U+0040 (@), U+005B ([) to U+005D (]), inclusive, and U+007C (|)."
inline constexpr ByteSet kUserinfoSet = kPathSet.with("/:;=@[\\]|");

// The encoders below write to a std::string or to the parser's href writer
// (anything with push_back and append).

// Appends "%" and two upper-case hex digits for `byte`.
template <class Out>
void append_percent_encoded_byte(Out& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char encoded[3] = {'%', kHex[byte >> 4], kHex[byte & 0xf]};
  out.append(encoded, 3);
}

// Encodes the non-ASCII sequence at text[pos] (which is >= 0x80) and returns
// the position after it.
template <class Out>
std::size_t utf8_percent_encode_sequence(Out& out, std::string_view text, std::size_t pos) {
  // An invalid sequence is its maximal subpart, one U+FFFD.
  const utf8::Step sequence = utf8::decode(text, pos);
  if (sequence.valid) {
    for (std::size_t i = 0; i < sequence.length; ++i) {
      append_percent_encoded_byte(out, static_cast<unsigned char>(text[pos + i]));
    }
  } else {
    out.append("%EF%BF%BD", 9);  // U+FFFD REPLACEMENT CHARACTER
  }
  return pos + sequence.length;
}

// https://url.spec.whatwg.org/#string-utf-8-percent-encode
// Appends `text`, UTF-8 percent-encoded with `set`, to `out`. Invalid UTF-8
// is encoded as U+FFFD ("%EF%BF%BD").
//
// https://url.spec.whatwg.org/#string-percent-encode-after-encoding
// With UTF-8 as the encoding there is never an encoder error, so each code
// point's bytes are percent-encoded or kept on their own: runs of kept bytes
// are copied at once.
template <class Out>
void utf8_percent_encode(Out& out, std::string_view text, const ByteSet& set) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t run_end = pos;
    while (run_end < text.size() && !set.contains(text[run_end])) ++run_end;
    out.append(text.data() + pos, run_end - pos);
    pos = run_end;
    if (pos == text.size()) break;
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      append_percent_encoded_byte(out, byte);
      ++pos;
    } else {
      pos = utf8_percent_encode_sequence(out, text, pos);
    }
  }
}

}  // namespace trellis::url
