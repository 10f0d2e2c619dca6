#pragma once
// How long a URL may be. A Url keeps its components as 32-bit offsets into
// its href, so no parse may write an href past kMaxHrefLength; an input that
// could make one is refused before it is read. Internal to trellis/url.

#include <cstddef>

namespace trellis::url {

// The longest href: every offset fits in 32 bits, below the value that
// stands for "none".
inline constexpr std::size_t kMaxHrefLength = 0xfffffffeu;

// Whether a parse of `input_length` bytes that also keeps `kept_length` bytes
// of an existing URL (the base, or the URL that a setter changes) is sure to
// write an href of at most `max_href_length` bytes.
constexpr bool href_fits(std::size_t input_length, std::size_t kept_length,
                         std::size_t max_href_length = kMaxHrefLength);

// The most bytes a parse writes for one input byte: an invalid UTF-8 byte
// becomes "%EF%BF%BD".
inline constexpr std::size_t kMaxHrefBytesPerInputByte = 9;
// More than the bytes a parse writes of its own: "//", "@", ":", the "/."
// before a path, "/" for an empty path, "?", "#".
inline constexpr std::size_t kMaxHrefBytesAdded = 32;

constexpr bool href_fits(std::size_t input_length, std::size_t kept_length,
                         std::size_t max_href_length) {
  if (max_href_length < kMaxHrefBytesAdded ||
      kept_length > max_href_length - kMaxHrefBytesAdded) {
    return false;
  }
  const std::size_t room = max_href_length - kMaxHrefBytesAdded - kept_length;
  return input_length <= room / kMaxHrefBytesPerInputByte;
}

}  // namespace trellis::url
