#pragma once
// ICO files as pixels, for pictures pages hand the image plug-in. An image
// codec, not a windowing matter: each backend folder provides it (the
// desktop through its toolkit's image loader), linked in with the backend.

#include <cstdint>
#include <span>
#include <vector>

#include "trellis/backend/backend.h"
#include "trellis/base/result.h"

namespace trellis::backend {

// 4 bytes a pixel (RGBA, straight alpha).
struct DecodedPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// Decodes an ICO file of at most `max_pixels` pixels.
Result<DecodedPicture, BackendError> decode_ico(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels);

}  // namespace trellis::backend
