#pragma once
// A picture as plain pixels: 4 bytes a pixel (red, green, blue, alpha;
// straight alpha), rows from the top. The pixels are either borrowed from
// the program's constant data or owned; a copy keeps borrowed pixels
// borrowed and duplicates owned ones.
//
//   extern const std::array<std::uint8_t, 128 * 128 * 4> kLogo;
//   RgbaImage icon = RgbaImage::borrow_constant<128, 128>(kLogo);

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "trellis/base/result.h"

namespace trellis::app {

// Pixel bytes that do not make width x height pixels.
struct RgbaImageError {
  std::size_t byte_count;
  std::uint32_t width;
  std::uint32_t height;
  friend bool operator==(const RgbaImageError&, const RgbaImageError&) = default;
};
std::string debug_form(const RgbaImageError& error);

class RgbaImage {
 public:
  // Borrows constant pixels whose size the type already checks. The array
  // must live as long as every image made from it (constant data does).
  template <std::uint32_t Width, std::uint32_t Height>
  static RgbaImage borrow_constant(const std::array<std::uint8_t, std::size_t{Width} * Height * 4>& pixels) {
    return RgbaImage(std::span<const std::uint8_t>(pixels), Width, Height);
  }

  // Takes ownership of pixels made at run time.
  static Result<RgbaImage, RgbaImageError> owned(std::vector<std::uint8_t> pixels, std::uint32_t width,
                                                 std::uint32_t height);

  std::span<const std::uint8_t> pixels() const;
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  bool is_borrowed() const { return std::holds_alternative<std::span<const std::uint8_t>>(pixels_); }

 private:
  RgbaImage(std::variant<std::span<const std::uint8_t>, std::vector<std::uint8_t>> pixels, std::uint32_t width,
            std::uint32_t height)
      : pixels_(std::move(pixels)), width_(width), height_(height) {}

  std::variant<std::span<const std::uint8_t>, std::vector<std::uint8_t>> pixels_;
  std::uint32_t width_;
  std::uint32_t height_;
};

}  // namespace trellis::app
