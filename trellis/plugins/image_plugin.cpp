/*
 * Builds the image command family, which turns raw RGBA, in-memory files or files on disk into
 * picture resources and answers their pixels and size. Every creating command ends in add_picture,
 * which draws on two per-application quotas held by one PictureQuotas that each creating lambda
 * captures. Reading commands find the resource from their rid argument through image_arg.
 */
#include "trellis/plugins/image_plugin.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <fstream>
#include <limits>

#include <nlohmann/json.hpp>

#include "trellis/app/plugin_host.h"
#include "trellis/plugins/command_plugin.h"
#include "trellis/plugins/image_resource.h"

namespace trellis::plugins {
namespace {

// No picture of 64 megapixels needs a bigger file.
constexpr std::uint64_t kMaxPictureFile = 512ull * 1024 * 1024;

// One count share and one byte share per picture; make_image_plugin makes these quotas once, so
// all pages of the application draw on the same bounds.
struct PictureQuotas {
  std::shared_ptr<PageQuota> count = PageQuota::make(
      kMaxPagePictures, "pages may hold at most " + std::to_string(kMaxPagePictures) + " pictures");
  std::shared_ptr<PageQuota> bytes = PageQuota::make(
      kMaxPagePictureBytes, "pages may hold at most " + std::to_string(kMaxPagePictureBytes >> 20) + " MiB of pictures");
};

// Checks the decode result first, then takes a count share, then a byte share sized by the pixel
// buffer (width x height x 4), and stores both on the resource so they are held as long as it is.
// Any failure returns before the resource is added.
CommandAnswer add_picture(CommandCall& c, PictureQuotas& quotas, Result<app::RgbaImage, std::string> picture) {
  if (!picture) return Err(command_error(picture.error()));
  auto count = quotas.count->take();
  if (!count) return Err(count.error());
  auto bytes = quotas.bytes->take(picture.value().pixels().size());
  if (!bytes) return Err(bytes.error());
  auto image = std::make_shared<ImageResource>(std::move(picture).value());
  image->count_share = std::move(count).value();
  image->bytes_share = std::move(bytes).value();
  auto rid = app::resources_of(c.app).add(std::move(image));
  if (!rid) return Err(command_error(rid.error().message));
  return Json(rid.value());
}

// stat comes before opening, so a directory, a device or an oversized file is refused without
// allocating; the gcount check catches a file that shrank after stat.
Result<std::vector<std::uint8_t>, std::string> read_picture_file(const std::string& path) {
  struct stat facts{};
  if (::stat(path.c_str(), &facts) != 0) return Err("cannot read " + path + ": " + std::strerror(errno));
  if (!S_ISREG(facts.st_mode)) return Err("cannot read " + path + ": not a regular file");
  if (static_cast<std::uint64_t>(facts.st_size) > kMaxPictureFile) return Err("cannot read " + path + ": too large");
  std::ifstream file(path, std::ios::binary);
  if (!file) return Err("cannot read " + path + ": it does not open");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(facts.st_size));
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (file.gcount() != static_cast<std::streamsize>(bytes.size())) return Err("cannot read " + path + ": cut short");
  return bytes;
}

// Argument errors come back as they are; a rid the table cannot resolve as an image becomes a
// command error.
Result<std::shared_ptr<ImageResource>, CommandError> image_arg(CommandCall& c) {
  auto rid = c.args.rid("rid");
  if (c.args.error()) return Err(*c.args.error());
  auto image = app::resources_of(c.app).get<ImageResource>(rid, "an image");
  if (!image) return Err(command_error(image.error().message));
  return std::move(image).value();
}

}  // namespace

std::unique_ptr<app::Plugin> make_image_plugin() {
  auto quotas = std::make_shared<PictureQuotas>();
  return std::make_unique<CommandPlugin>(
      "image", std::nullopt,
      std::vector<std::pair<std::string_view, Command>>{
          {"new", [quotas](CommandCall& c) -> CommandAnswer {
             // Each side is read as a whole number bounded by the 32-bit maximum. When the product
             // already exceeds the pixel bound, an empty buffer is passed, so picture_from_rgba
             // reports the size rather than the byte count.
             auto width = c.args.whole("width", std::numeric_limits<std::uint32_t>::max());
             auto height = c.args.whole("height", std::numeric_limits<std::uint32_t>::max());
             if (c.args.error()) return Err(*c.args.error());
             // Checked before the bytes are copied out of the arguments.
             if (width * height > kMaxPicturePixels) return add_picture(c, *quotas, picture_from_rgba({}, width, height));
             auto rgba = c.args.bytes("rgba");
             if (c.args.error()) return Err(*c.args.error());
             return add_picture(c, *quotas, picture_from_rgba(std::move(rgba), width, height));
           }},
          {"from_bytes", [quotas](CommandCall& c) -> CommandAnswer {
             // Raw call data, when present, is the file itself; otherwise the file comes as the
             // bytes argument.
             if (!c.raw.empty()) return add_picture(c, *quotas, decode_picture(c.raw));
             auto bytes = c.args.bytes("bytes");
             if (c.args.error()) return Err(*c.args.error());
             return add_picture(c, *quotas, decode_picture(bytes));
           }},
          {"from_path", [quotas](CommandCall& c) -> CommandAnswer {
             auto path = c.args.text("path");
             if (c.args.error()) return Err(*c.args.error());
             auto bytes = read_picture_file(path);
             if (!bytes) return Err(command_error(bytes.error()));
             return add_picture(c, *quotas, decode_picture(bytes.value()));
           }},
          {"rgba", [](CommandCall& c) -> CommandAnswer {
             auto image = image_arg(c);
             if (!image) return Err(image.error());
             // The base64 text is made once per image and kept; it goes out through
             // prepared_answer, and the command itself answers null.
             c.prepared_answer = image.value()->rgba_json();
             return Json(nullptr);
           }},
          {"size", [](CommandCall& c) -> CommandAnswer {
             auto image = image_arg(c);
             if (!image) return Err(image.error());
             const auto& picture = image.value()->image();
             return Json{{"width", picture.width()}, {"height", picture.height()}};
           }},
      },
      std::vector<std::string_view>{"from_bytes"},
      std::vector<std::pair<std::string_view, std::string_view>>{{"new", "rgba"}, {"from_bytes", "bytes"}});
}

}  // namespace trellis::plugins
