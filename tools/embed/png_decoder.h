#pragma once
// Decodes the PNG files the build embeds: 8-bit RGBA, non-interlaced, the
// only form our icon tool writes. Anything else is refused with a message
// that says what was found, so that a stray export from an image editor
// fails the build instead of embedding garbage.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "trellis/base/result.h"

namespace trellis::embed {

struct DecodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // RGBA, straight alpha, rows from the top
};

Result<DecodedImage, std::string> decode_rgba_png(std::span<const std::uint8_t> file);

}  // namespace trellis::embed
