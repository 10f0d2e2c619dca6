#include "trellis/base/utf8.h"

#include <unicode/utf8.h>

namespace trellis::utf8 {

Step decode(std::string_view text, std::size_t offset) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto length = static_cast<std::int32_t>(text.size());
  auto start = static_cast<std::int32_t>(offset);
  std::int32_t next = start;
  UChar32 c;
  U8_NEXT(bytes, next, length, c);
  auto taken = static_cast<std::uint32_t>(next - start);
  if (c < 0) return {U'\uFFFD', taken, false};
  return {static_cast<char32_t>(c), taken, true};
}

}  // namespace trellis::utf8
