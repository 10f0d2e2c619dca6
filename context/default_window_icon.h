#pragma once
// The product logo as the default window icon: constant pixels that the
// build decodes from icons/128x128.png (context/icons.cmake).

#include <array>
#include <cstddef>
#include <cstdint>

namespace quillmoor {

inline constexpr std::uint32_t kDefaultWindowIconWidth = 128;
inline constexpr std::uint32_t kDefaultWindowIconHeight = 128;

// RGBA, straight alpha, rows from the top.
extern const std::array<std::uint8_t, std::size_t{kDefaultWindowIconWidth} * kDefaultWindowIconHeight * 4>
    kDefaultWindowIconPixels;

}  // namespace quillmoor
