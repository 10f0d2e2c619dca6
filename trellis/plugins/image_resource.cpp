#include "trellis/plugins/image_resource.h"

#include <png.h>

#include <array>
#include <cstring>

namespace trellis::plugins {
namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::array<std::uint8_t, 4> kIcoSignature{0, 0, 1, 0};

std::string too_large(std::uint64_t width, std::uint64_t height) {
  return "the picture is over 64 megapixels (" + std::to_string(width) + " x " + std::to_string(height) + ")";
}

// Frees libpng's state on every road out.
struct PngImage {
  png_image image{};
  PngImage() {
    image.version = PNG_IMAGE_VERSION;
  }
  ~PngImage() { png_image_free(&image); }
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
};

}  // namespace

std::shared_ptr<const std::string> ImageResource::rgba_json() const {
  std::call_once(encoded_once_, [&] {
    std::string encoded = base64(image_.pixels());
    auto text = std::make_shared<std::string>();
    text->reserve(encoded.size() + 2);
    *text += '"';
    *text += encoded;
    *text += '"';
    rgba_json_ = std::move(text);
  });
  return rgba_json_;
}

std::string base64(std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  char* to = out.data();
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3, to += 4) {
    std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    to[0] = kAlphabet[group >> 18];
    to[1] = kAlphabet[(group >> 12) & 63];
    to[2] = kAlphabet[(group >> 6) & 63];
    to[3] = kAlphabet[group & 63];
  }
  if (std::size_t rest = bytes.size() - i) {
    std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) group |= std::uint32_t{bytes[i + 1]} << 8;
    to[0] = kAlphabet[group >> 18];
    to[1] = kAlphabet[(group >> 12) & 63];
    if (rest == 2) to[2] = kAlphabet[(group >> 6) & 63];
  }
  return out;
}

Result<app::RgbaImage, std::string> picture_from_rgba(std::vector<std::uint8_t> rgba, std::uint64_t width,
                                                      std::uint64_t height) {
  if (width == 0 || height == 0) return Err(std::string("width and height must be at least 1"));
  if (width > kMaxPicturePixels || height > kMaxPicturePixels || width * height > kMaxPicturePixels) {
    return Err(too_large(width, height));
  }
  if (rgba.size() != width * height * 4) {
    return Err("rgba holds " + std::to_string(rgba.size()) + " bytes, not width x height x 4 = " +
               std::to_string(width * height * 4));
  }
  auto image = app::RgbaImage::owned(std::move(rgba), static_cast<std::uint32_t>(width),
                                     static_cast<std::uint32_t>(height));
  if (!image) return Err(std::string("rgba does not make width x height pixels"));
  return std::move(image).value();
}

Result<app::RgbaImage, std::string> decode_png(std::span<const std::uint8_t> file) {
  PngImage png;
  if (!png_image_begin_read_from_memory(&png.image, file.data(), file.size())) {
    return Err("malformed PNG: " + std::string(png.image.message));
  }
  const std::uint64_t width = png.image.width;
  const std::uint64_t height = png.image.height;
  if (width * height > kMaxPicturePixels) return Err(too_large(width, height));
  png.image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(png.image));
  if (!png_image_finish_read(&png.image, nullptr, pixels.data(), 0, nullptr)) {
    return Err("malformed PNG: " + std::string(png.image.message));
  }
  return picture_from_rgba(std::move(pixels), width, height);
}

Result<app::RgbaImage, std::string> decode_picture(std::span<const std::uint8_t> file,
                                                   const backend::Backend& backend) {
  if (file.size() >= kPngSignature.size() && std::memcmp(file.data(), kPngSignature.data(), 8) == 0) {
    return decode_png(file);
  }
  if (file.size() >= kIcoSignature.size() && std::memcmp(file.data(), kIcoSignature.data(), 4) == 0) {
    auto decoded = backend.decode_ico(file, kMaxPicturePixels);
    if (!decoded) return Err(decoded.error().message);
    auto& picture = decoded.value();
    return picture_from_rgba(std::move(picture.pixels), picture.width, picture.height);
  }
  return Err(std::string("not a PNG or ICO picture"));
}

}  // namespace trellis::plugins
