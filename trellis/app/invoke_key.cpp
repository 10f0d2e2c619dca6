/*
 * Draws 16 bytes from `getrandom` and renders them as 32 lowercase hex digits. `invoke_keys_match`
 * compares two keys without stopping at the first mismatch.
 */
#include "trellis/app/invoke_key.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "trellis/base/os_error.h"
#include "trellis/base/panic.h"

namespace trellis::app {

std::string draw_invoke_key() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  // `getrandom` may fill fewer bytes than asked, so the loop continues from `filled` until all 16
  // are set; an interrupted call is simply retried.
  while (filled < bytes.size()) {
    ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      panic("could not draw the invoke key from the random source: " + debug_form(OsError::last()));
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  key.reserve(bytes.size() * 2);
  for (std::uint8_t byte : bytes) {
    // Each byte gives two digits, high nibble first: 0xa7 gives "a7".
    key += kHex[byte >> 4];
    key += kHex[byte & 0xf];
  }
  return key;
}

bool invoke_keys_match(std::string_view presented, std::string_view expected) {
  // Only a length mismatch returns early, so the running time depends on the lengths alone.
  if (presented.size() != expected.size()) return false;
  // Every byte is looked at whatever the earlier ones were; the barrier keeps
  // the compiler from stopping at the first difference.
  std::uint64_t difference = 0;
  std::size_t at = 0;
  // Compares eight bytes at a time as words, then any tail bytes singly; a 32-digit key takes four
  // word steps and no tail.
  for (; at + 8 <= expected.size(); at += 8) {
    std::uint64_t a, b;
    std::memcpy(&a, presented.data() + at, 8);
    std::memcpy(&b, expected.data() + at, 8);
    difference |= a ^ b;
    asm volatile("" : "+r"(difference));
  }
  for (; at < expected.size(); ++at) {
    difference |= static_cast<unsigned char>(presented[at] ^ expected[at]);
    asm volatile("" : "+r"(difference));
  }
  return difference == 0;
}

}  // namespace trellis::app
