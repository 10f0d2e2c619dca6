/*
 * Decodes a PNG in two stages. A chunk walk checks each chunk's length and CRC, reads IHDR and
 * refuses anything but 8-bit, non-interlaced RGBA, and appends every IDAT payload to one buffer.
 * zlib then inflates the joined stream in a single call into filtered rows, each led by a
 * filter-type byte. Each row is copied into the output pixels and unfilter_line undoes its filter
 * in place, using the already restored row above as the previous line.
 */
#include "tools/embed/png_decoder.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <string_view>

// PNG (Portable Network Graphics) Specification, Third Edition, W3C.

namespace trellis::embed {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Four bytes per pixel is also the byte distance to the left neighbour that the filters use.
constexpr std::size_t kBytesPerPixel = 4;
// Far beyond any icon; keeps width * height * 4 well inside size_t and
// stops a corrupt header from asking for gigabytes.
constexpr std::uint32_t kMaxDimension = 16384;

// Does no bounds check: every caller ensures that at + 3 lies inside bytes.
std::uint32_t read_be32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

// A type is critical when bit 5 of its first letter is clear, that is, when it starts upper-case:
// "IDAT" is critical, "tEXt" is not.
bool is_critical(std::string_view type) { return (type[0] & 0x20) == 0; }

// https://www.w3.org/TR/png-3/#9Filter-type-4-Paeth
std::uint8_t paeth_predictor(int a, int b, int c) {
  // Picks whichever of left, above or upper-left is closest to a + b - c, with ties going to a,
  // then b. For a = 10, b = 20, c = 15: p = 15, distances 5, 5 and 0, so c is chosen.
  int p = a + b - c;
  int pa = std::abs(p - a);
  int pb = std::abs(p - b);
  int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  if (pb <= pc) return static_cast<std::uint8_t>(b);
  return static_cast<std::uint8_t>(c);
}

// https://www.w3.org/TR/png-3/#9Filters
// Reverses filter `type` on `line` in place; `previous` is the unfiltered
// line above (zeros for the first line).
Result<void, std::string> unfilter_line(std::uint8_t type, std::span<std::uint8_t> line,
                                        std::span<const std::uint8_t> previous, std::uint32_t row) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    // a and c are zero for the first pixel of a line, and previous is all zeros on the first row,
    // as the filters require at the edges.
    int a = i >= kBytesPerPixel ? line[i - kBytesPerPixel] : 0;
    int b = previous[i];
    int c = i >= kBytesPerPixel ? previous[i - kBytesPerPixel] : 0;
    int predictor = 0;
    switch (type) {
      case 0: predictor = 0; break;
      case 1: predictor = a; break;
      case 2: predictor = b; break;
      // The sum is taken in int before halving, so 200 and 100 give 150 rather than a wrapped
      // value.
      case 3: predictor = (a + b) / 2; break;
      case 4: predictor = paeth_predictor(a, b, c); break;
      default:
        return Err("row " + std::to_string(row) + " has unknown filter type " + std::to_string(type));
    }
    // The cast wraps the sum modulo 256, undoing the encoder's modular subtraction.
    line[i] = static_cast<std::uint8_t>(line[i] + predictor);
  }
  return {};
}

}  // namespace

Result<DecodedImage, std::string> decode_rgba_png(std::span<const std::uint8_t> file) {
  if (file.size() < kSignature.size() ||
      !std::equal(kSignature.begin(), kSignature.end(), file.begin())) {
    return Err(std::string("not a PNG file (bad signature)"));
  }
  DecodedImage image;
  std::vector<std::uint8_t> compressed;
  bool seen_header = false;
  bool seen_end = false;
  std::size_t at = kSignature.size();
  while (!seen_end) {
    // Each chunk needs 12 bytes of framing (length, type, CRC). at never passes file.size(), so
    // this subtraction cannot underflow.
    if (file.size() - at < 12) return Err(std::string("truncated chunk at byte " + std::to_string(at)));
    std::uint32_t length = read_be32(file, at);
    // Comparing against a subtraction means a huge length cannot overflow at + 12 + length.
    if (length > file.size() - at - 12) {
      return Err(std::string("chunk at byte " + std::to_string(at) + " runs past the end of the file"));
    }
    std::string_view type(reinterpret_cast<const char*>(file.data() + at + 4), 4);
    auto data = file.subspan(at + 8, length);
    std::uint32_t stored_crc = read_be32(file, at + 8 + length);
    // The CRC covers the type and the data, not the length field.
    auto crc = crc32(0L, file.data() + at + 4, static_cast<uInt>(length + 4));
    if (crc != stored_crc) return Err("chunk " + std::string(type) + " has a bad CRC");
    at += 12 + std::size_t{length};

    // This check comes after the CRC check, so a damaged first chunk is reported as a bad CRC.
    if (!seen_header && type != "IHDR") return Err(std::string("the first chunk is not IHDR"));
    if (type == "IHDR") {
      if (seen_header) return Err(std::string("more than one IHDR chunk"));
      if (length != 13) return Err(std::string("IHDR chunk has the wrong length"));
      seen_header = true;
      image.width = read_be32(data, 0);
      image.height = read_be32(data, 4);
      std::uint8_t bit_depth = data[8], colour_type = data[9], compression = data[10],
                   filter = data[11], interlace = data[12];
      if (image.width == 0 || image.height == 0 || image.width > kMaxDimension ||
          image.height > kMaxDimension) {
        return Err("unsupported size " + std::to_string(image.width) + " x " + std::to_string(image.height));
      }
      if (bit_depth != 8 || colour_type != 6) {
        return Err("only 8-bit RGBA is supported, found bit depth " + std::to_string(bit_depth) +
                   " and colour type " + std::to_string(colour_type));
      }
      if (compression != 0 || filter != 0) return Err(std::string("unknown compression or filter method"));
      if (interlace != 0) return Err(std::string("interlaced images are not supported"));
    } else if (type == "IDAT") {
      compressed.insert(compressed.end(), data.begin(), data.end());
    } else if (type == "IEND") {
      seen_end = true;
    } else if (is_critical(type) && type != "PLTE") {
      // PLTE is allowed (as a suggestion) in a true-colour image; ignore it.
      return Err("unknown critical chunk " + std::string(type));
    }
  }
  // The loop only ends on IEND and refuses anything before IHDR, so here both have been seen, yet
  // the image may still lack data.
  if (compressed.empty()) return Err(std::string("no image data (IDAT)"));

  const std::size_t stride = std::size_t{image.width} * kBytesPerPixel;
  // Each row carries one filter byte: 3 x 3 pixels need (12 + 1) * 3 = 39 bytes.
  const std::size_t expected = (stride + 1) * image.height;
  // One byte more than needed, so that surplus data is noticed.
  std::vector<std::uint8_t> filtered(expected + 1);
  uLongf produced = static_cast<uLongf>(filtered.size());
  int status = uncompress(filtered.data(), &produced, compressed.data(), static_cast<uLong>(compressed.size()));
  // Z_BUF_ERROR with the buffer completely full means the stream holds more than expected + 1
  // bytes.
  if (status == Z_BUF_ERROR && produced == filtered.size()) {
    return Err(std::string("image data is longer than the image needs"));
  }
  if (status != Z_OK) return Err("image data does not inflate (zlib error " + std::to_string(status) + ")");
  // Catches short data and also exactly one surplus byte: 40 bytes for a 39-byte image inflate
  // with Z_OK but fail this check.
  if (produced != expected) {
    return Err("image data holds " + std::to_string(produced) + " bytes, the image needs " +
               std::to_string(expected));
  }

  image.pixels.resize(stride * image.height);
  std::vector<std::uint8_t> zeros(stride, 0);
  for (std::uint32_t row = 0; row < image.height; ++row) {
    // Filtered rows lie stride + 1 apart because of their leading filter byte, which is source[0].
    const std::uint8_t* source = filtered.data() + row * (stride + 1);
    std::span<std::uint8_t> line(image.pixels.data() + row * stride, stride);
    // Copying first lets the filter be undone in place, reading left neighbours already restored
    // in this line.
    std::copy(source + 1, source + 1 + stride, line.begin());
    std::span<const std::uint8_t> previous =
        row == 0 ? std::span<const std::uint8_t>(zeros)
                 : std::span<const std::uint8_t>(image.pixels.data() + (row - 1) * stride, stride);
    if (auto unfiltered = unfilter_line(source[0], line, previous, row); !unfiltered) {
      return Err(std::move(unfiltered).error());
    }
  }
  return image;
}

}  // namespace trellis::embed
