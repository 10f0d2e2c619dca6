#pragma once
// A picture a page was given: immutable pixels under a resource id, and the
// decoding of the files a page may hand over (PNG by libpng; ICO by the
// backend's decoder). Decoding is bounded: at most kMaxPicturePixels.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "trellis/app/resource_table.h"
#include "trellis/app/rgba_image.h"
#include "trellis/base/result.h"
#include "trellis/plugins/page_quota.h"

namespace trellis::plugins {

inline constexpr std::uint64_t kMaxPicturePixels = 64ull * 1024 * 1024;
// What pages may hold at once, per application: icons and menu pictures
// are small, so a thousand of them is plenty; the bytes keep a page from
// holding more than a few of the largest pictures.
inline constexpr std::uint64_t kMaxPagePictures = 1024;
inline constexpr std::uint64_t kMaxPagePictureBytes = 1024ull * 1024 * 1024;

class ImageResource final : public app::Resource {
 public:
  explicit ImageResource(app::RgbaImage image) : image_(std::move(image)) {}
  std::string_view kind() const override { return "image"; }
  const app::RgbaImage& image() const { return image_; }
  // The pixels as a JSON string of their base64 form, made once.
  std::shared_ptr<const std::string> rgba_json() const;

  // Of the pages' bounds; empty for pictures the application made.
  QuotaShare count_share;
  QuotaShare bytes_share;

 private:
  app::RgbaImage image_;
  mutable std::once_flag encoded_once_;
  mutable std::shared_ptr<const std::string> rgba_json_;
};

// Width x height x 4 bytes, at most kMaxPicturePixels pixels.
Result<app::RgbaImage, std::string> picture_from_rgba(std::vector<std::uint8_t> rgba, std::uint64_t width,
                                                      std::uint64_t height);
// A PNG or ICO file.
Result<app::RgbaImage, std::string> decode_picture(std::span<const std::uint8_t> file);
Result<app::RgbaImage, std::string> decode_png(std::span<const std::uint8_t> file);

std::string base64(std::span<const std::uint8_t> bytes);

}  // namespace trellis::plugins
