/*
 * Checks pixel buffers made at run time against width times height times 4 before owning them, and
 * reads either stored form back as one byte span.
 */
#include "trellis/app/rgba_image.h"

#include "trellis/base/debug_form.h"

namespace trellis::app {

std::string debug_form(const RgbaImageError& error) {
  return wrapped_debug_form("RgbaImageError", std::to_string(error.byte_count) + " bytes for " +
                                                  std::to_string(error.width) + " x " +
                                                  std::to_string(error.height) + " pixels");
}

Result<RgbaImage, RgbaImageError> RgbaImage::owned(std::vector<std::uint8_t> pixels, std::uint32_t width,
                                                   std::uint32_t height) {
  // In 64 bits the product of two 32-bit sizes and 4 cannot overflow.
  const std::uint64_t needed = std::uint64_t{width} * height * 4;
  // Example: 2 x 3 pixels need 24 bytes; with 23 or 25 the error reports that byte count and both
  // sizes, and the passed vector is destroyed.
  if (pixels.size() != needed) return Err(RgbaImageError{pixels.size(), width, height});
  return RgbaImage(std::move(pixels), width, height);
}

std::span<const std::uint8_t> RgbaImage::pixels() const {
  // Both alternatives become a read-only span: the borrowed span as it is, and the owned vector as
  // a view that stays valid while this image lives unchanged.
  return std::visit([](const auto& bytes) { return std::span<const std::uint8_t>(bytes); }, pixels_);
}

}  // namespace trellis::app
