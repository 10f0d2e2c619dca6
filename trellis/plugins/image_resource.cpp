/*
 * Turns pixel buffers and PNG or ICO files into RGBA images bounded by kMaxPicturePixels, and
 * encodes an image's pixels as base64 for JSON. decode_picture sniffs the first bytes and hands
 * PNGs to decode_png, which drives libpng's push reader through PngReader's callbacks, and ICOs to
 * the backend decoder. Both paths end in picture_from_rgba, which checks the sizes once more
 * before wrapping the buffer.
 */
#include "trellis/plugins/image_resource.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>

#include "trellis/backend/ico_decoder.h"

namespace trellis::plugins {
namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::array<std::uint8_t, 4> kIcoSignature{0, 0, 1, 0};

std::string too_large(std::uint64_t width, std::uint64_t height) {
  return "the picture is over 64 megapixels (" + std::to_string(width) + " x " + std::to_string(height) + ")";
}

// libpng's push reader over a file in memory. Pixels are stored as the
// decoder hands over rows, so a file that declares a large picture and
// holds little data costs little memory before it fails.
struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::string error;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int last_pass = 0;
  bool last_row_seen = false;
  bool ended = false;
  std::vector<std::uint8_t> pixels;

  PngReader() {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, &PngReader::on_error, &PngReader::on_warning);
    if (png != nullptr) info = png_create_info_struct(png);
  }
  ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  static PngReader& of(png_structp png) { return *static_cast<PngReader*>(png_get_progressive_ptr(png)); }

  static void on_error(png_structp png, png_const_charp message) {
    auto& reader = *static_cast<PngReader*>(png_get_error_ptr(png));
    // Only the first message is kept: on_info writes its own text before calling png_error, so
    // that text survives the shorter message passed here.
    if (reader.error.empty()) reader.error = message;
    png_longjmp(png, 1);
  }
  static void on_warning(png_structp, png_const_charp) {}

  static void on_info(png_structp png, png_infop info) {
    PngReader& reader = of(png);
    reader.width = png_get_image_width(png, info);
    reader.height = png_get_image_height(png, info);
    // Refused here, before any transform or row buffer exists, with 64-bit math so width x height
    // cannot wrap.
    if (std::uint64_t{reader.width} * reader.height > kMaxPicturePixels) {
      reader.error = too_large(reader.width, reader.height);
      png_error(png, "too large");
    }
    // Any PNG becomes 8-bit RGBA with straight alpha, in sRGB.
    png_set_gamma(png, PNG_DEFAULT_sRGB, PNG_DEFAULT_sRGB);
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    // Interlaced files arrive in 7 passes, so the last is 6; plain ones arrive in 1, so the last
    // is 0.
    reader.last_pass = png_set_interlace_handling(png) - 1;
    png_read_update_info(png, info);
    // After the transforms every row must be exactly 4 bytes a pixel; any other layout would break
    // the offsets on_row computes.
    if (png_get_rowbytes(png, info) != std::size_t{reader.width} * 4) {
      reader.error = "an unusual pixel format";
      png_error(png, "unusual");
    }
  }

  static void on_row(png_structp png, png_bytep row, png_uint_32 number, int pass) {
    PngReader& reader = of(png);
    // Rows beyond the declared height are ignored rather than written past the buffer.
    if (number >= reader.height) return;
    const std::size_t stride = std::size_t{reader.width} * 4;
    // With width 100 (stride 400) and height 1000, row 2 needs 1200 bytes, and capacity grows 400,
    // 800, 1600 and so on, up to 400000.
    const std::size_t needed = (std::size_t{number} + 1) * stride;
    if (reader.pixels.size() < needed) {
      // Doubling, but never past the whole picture: no slack is left over.
      const std::size_t whole = std::size_t{reader.height} * stride;
      if (reader.pixels.capacity() < needed) reader.pixels.reserve(std::min(whole, std::max(needed, 2 * reader.pixels.capacity())));
      reader.pixels.resize(needed);
    }
    // A null row means the pass brought nothing new for it; combine_row merges an interlaced pass
    // into the pixels already stored for that row.
    if (row != nullptr) png_progressive_combine_row(png, reader.pixels.data() + std::size_t{number} * stride, row);
    // Only the last row of the last pass marks the pixel data complete.
    if (pass == reader.last_pass && number + 1 == reader.height) reader.last_row_seen = true;
  }

  static void on_end(png_structp png, png_infop) { of(png).ended = true; }
};

// Holds no object with a destructor: libpng leaves it by longjmp.
bool push_png(PngReader& reader, std::span<const std::uint8_t> file) {
  // setjmp returns nonzero when on_error longjmps back, which turns any libpng error into false.
  if (setjmp(png_jmpbuf(reader.png))) return false;
  png_set_progressive_read_fn(reader.png, &reader, &PngReader::on_info, &PngReader::on_row, &PngReader::on_end);
  // All bytes are pushed in one call. A file that stops short raises no error here; it only leaves
  // last_row_seen or ended unset.
  png_process_data(reader.png, reader.info, const_cast<png_bytep>(file.data()), file.size());
  return true;
}

}  // namespace

std::shared_ptr<const std::string> ImageResource::rgba_json() const {
  // call_once lets concurrent callers share one encoding, and later calls return the same string.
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
  // Sized for whole 4-character groups and prefilled with '='. Five bytes give 8 characters: one
  // full group, then the 2 leftover bytes fill 3 characters and one '=' stays.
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
  // Bounding each side first keeps the product within 2^52, keeps the later x 4 from wrapping, and
  // makes the uint32 casts below lossless.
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
  PngReader reader;
  if (reader.png == nullptr || reader.info == nullptr) return Err(std::string("the PNG decoder cannot start"));
  if (!push_png(reader, file)) {
    // The size refusal from on_info is returned as it is; every other libpng failure is reported
    // as malformed.
    if (reader.error.rfind("the picture is over", 0) == 0) return Err(std::move(reader.error));
    return Err("malformed PNG: " + reader.error);
  }
  if (!reader.last_row_seen || !reader.ended) return Err(std::string("malformed PNG: the file ends early"));
  return picture_from_rgba(std::move(reader.pixels), reader.width, reader.height);
}

Result<app::RgbaImage, std::string> decode_picture(std::span<const std::uint8_t> file) {
  if (file.size() >= kPngSignature.size() && std::memcmp(file.data(), kPngSignature.data(), 8) == 0) {
    return decode_png(file);
  }
  if (file.size() >= kIcoSignature.size() && std::memcmp(file.data(), kIcoSignature.data(), 4) == 0) {
    // The backend decoder gets the same pixel bound, and its output is checked again by
    // picture_from_rgba.
    auto decoded = backend::decode_ico(file, kMaxPicturePixels);
    if (!decoded) return Err(decoded.error().message);
    auto& picture = decoded.value();
    return picture_from_rgba(std::move(picture.pixels), picture.width, picture.height);
  }
  return Err(std::string("not a PNG or ICO picture"));
}

}  // namespace trellis::plugins
