/*
 * Tests decode_rgba_png against PNG files assembled here. put_chunk frames data with a zlib CRC,
 * header fills the IHDR fields, deflate compresses, and filter_image filters rows the way an
 * encoder would. One test round-trips all five filter types, and one splits image data over two
 * IDAT chunks around an ancillary chunk. A table of malformed or unsupported files checks that
 * each is refused with a message naming what was wrong.
 */
#include "tools/embed/png_decoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace trellis::embed {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put_be32(Bytes& out, std::uint32_t value) {
  // Writes the most significant byte first, as PNG stores every 32-bit field.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void put_chunk(Bytes& out, const std::string& type, const Bytes& data, bool corrupt_crc = false) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  Bytes body(type.begin(), type.end());
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  // The CRC covers type and data only, matching what the decoder checks.
  auto crc = static_cast<std::uint32_t>(crc32(0L, body.data(), static_cast<uInt>(body.size())));
  // Flipping the lowest bit makes the stored CRC wrong whatever the content.
  put_be32(out, corrupt_crc ? crc ^ 1u : crc);
}

Bytes header(std::uint32_t width, std::uint32_t height, std::uint8_t depth = 8, std::uint8_t colour = 6,
             std::uint8_t interlace = 0) {
  Bytes data;
  put_be32(data, width);
  put_be32(data, height);
  // The two zeros are the compression and filter methods; zero is the only value the decoder
  // accepts for either.
  data.insert(data.end(), {depth, colour, 0, 0, interlace});
  return data;
}

Bytes deflate(const Bytes& raw) {
  // compressBound sizes the buffer for any input, so compress cannot run short; size then shrinks
  // to the real length.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  EXPECT_EQ(compress(out.data(), &size, raw.data(), static_cast<uLong>(raw.size())), Z_OK);
  out.resize(size);
  return out;
}

const Bytes kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

Bytes png(const Bytes& ihdr, const Bytes& idat) {
  Bytes out = kSignature;
  put_chunk(out, "IHDR", ihdr);
  put_chunk(out, "IDAT", idat);
  put_chunk(out, "IEND", {});
  return out;
}

int paeth(int a, int b, int c) {
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The encoder's side of the filters, written independently of the decoder:
// every row of `pixels` filtered with `type`.
Bytes filter_image(const Bytes& pixels, std::uint32_t width, std::uint32_t height, std::uint8_t type) {
  const std::size_t stride = width * 4;
  Bytes out;
  for (std::size_t row = 0; row < height; ++row) {
    out.push_back(type);
    for (std::size_t i = 0; i < stride; ++i) {
      int x = pixels[row * stride + i];
      int a = i >= 4 ? pixels[row * stride + i - 4] : 0;
      // On the first row b and c are zero, matching the row of zeros the decoder uses.
      int b = row > 0 ? pixels[(row - 1) * stride + i] : 0;
      int c = row > 0 && i >= 4 ? pixels[(row - 1) * stride + i - 4] : 0;
      int predictor = type == 0 ? 0 : type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : paeth(a, b, c);
      // The cast wraps the difference modulo 256: x = 3 with predictor 250 stores 9.
      out.push_back(static_cast<std::uint8_t>(x - predictor));
    }
  }
  return out;
}

// 3 x 3 pixels whose neighbours differ in every channel, with values near 0
// and 255 so that the filters' modular arithmetic wraps.
Bytes sample_pixels() {
  Bytes pixels;
  // The values step by 97 modulo 256 from 251: 251, 92, 189, 30 …, so neighbours differ and both
  // ends of the byte range appear.
  for (int i = 0; i < 3 * 3 * 4; ++i) pixels.push_back(static_cast<std::uint8_t>((i * 97 + 251) % 256));
  return pixels;
}

TEST(DecodeRgbaPng, ReversesEveryFilterType) {
  const Bytes pixels = sample_pixels();
  for (std::uint8_t type = 0; type <= 4; ++type) {
    SCOPED_TRACE("filter type " + std::to_string(type));
    auto decoded = decode_rgba_png(png(header(3, 3), deflate(filter_image(pixels, 3, 3, type))));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded.value().width, 3u);
    EXPECT_EQ(decoded.value().height, 3u);
    EXPECT_EQ(decoded.value().pixels, pixels);
  }
}

TEST(DecodeRgbaPng, JoinsSplitImageDataAndSkipsAncillaryChunks) {
  const Bytes pixels = sample_pixels();
  Bytes idat = deflate(filter_image(pixels, 3, 3, 4));
  Bytes file = kSignature;
  put_chunk(file, "IHDR", header(3, 3));
  put_chunk(file, "tEXt", Bytes{'a', 0, 'b'});
  // The split falls mid-stream after five bytes, so decoding succeeds only if the IDAT payloads
  // are joined before inflating.
  put_chunk(file, "IDAT", Bytes(idat.begin(), idat.begin() + 5));
  put_chunk(file, "IDAT", Bytes(idat.begin() + 5, idat.end()));
  put_chunk(file, "IEND", {});
  auto decoded = decode_rgba_png(file);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded.value().pixels, pixels);
}

TEST(DecodeRgbaPng, RefusesWhatItDoesNotSupport) {
  const Bytes good_data = deflate(filter_image(sample_pixels(), 3, 3, 0));
  Bytes bad_crc = kSignature;
  put_chunk(bad_crc, "IHDR", header(3, 3), /*corrupt_crc=*/true);
  Bytes unknown_critical = kSignature;
  put_chunk(unknown_critical, "IHDR", header(3, 3));
  put_chunk(unknown_critical, "ABCD", {});
  Bytes no_end = kSignature;
  put_chunk(no_end, "IHDR", header(3, 3));
  put_chunk(no_end, "IDAT", good_data);
  Bytes bad_filter = filter_image(sample_pixels(), 3, 3, 0);
  // Each filtered row is 3 * 4 pixel bytes plus one filter byte, so the second row starts at index
  // 13.
  bad_filter[4 * 3 + 1] = 5;  // the second row's filter byte
  Bytes short_data = filter_image(sample_pixels(), 3, 3, 0);
  short_data.pop_back();
  Bytes one_byte_more = filter_image(sample_pixels(), 3, 3, 0);
  // Adds one byte, 40 in all; this fits the decoder's 40-byte buffer and inflates cleanly, so it
  // is caught by the size check that reports "needs 39".
  one_byte_more.push_back(0);
  Bytes much_more = filter_image(sample_pixels(), 3, 3, 0);
  // Doubling gives 78 bytes, more than the 40-byte buffer, so zlib runs out of room and the
  // decoder reports the data as longer than needed.
  much_more.resize(much_more.size() * 2);
  Bytes truncated = png(header(3, 3), good_data);
  // Drops the 12-byte IEND chunk and the last 6 bytes of IDAT, so IDAT's length field reaches past
  // the end of the file.
  truncated.resize(truncated.size() - 12 - 6);  // no IEND, and IDAT cut short

  struct Case {
    const char* name;
    Bytes file;
    const char* message_part;
  };
  const Case cases[] = {
      {"empty file", {}, "signature"},
      {"other signature", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}, "signature"},
      {"bad CRC", bad_crc, "CRC"},
      {"16-bit", png(header(3, 3, 16, 6), good_data), "bit depth 16"},
      {"RGB without alpha", png(header(3, 3, 8, 2), good_data), "colour type 2"},
      {"palette", png(header(3, 3, 8, 3), good_data), "colour type 3"},
      {"interlaced", png(header(3, 3, 8, 6, 1), good_data), "interlaced"},
      {"zero width", png(header(0, 3), good_data), "size"},
      {"huge", png(header(100000, 100000), good_data), "size"},
      {"unknown critical chunk", unknown_critical, "ABCD"},
      {"no IEND", no_end, "truncated"},
      {"chunk past the end", truncated, "past the end"},
      {"unknown filter", png(header(3, 3), deflate(bad_filter)), "filter type 5"},
      {"too little data", png(header(3, 3), deflate(short_data)), "needs"},
      {"one byte too many", png(header(3, 3), deflate(one_byte_more)), "needs 39"},
      {"far too much data", png(header(3, 3), deflate(much_more)), "longer"},
      {"not zlib", png(header(3, 3), Bytes{1, 2, 3, 4}), "inflate"},
  };
  // A case with no IEND ends exactly at a chunk boundary, so the decoder finds fewer than 12 bytes
  // left and reports truncation.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_rgba_png(c.file);
    ASSERT_FALSE(decoded);
    EXPECT_NE(decoded.error().find(c.message_part), std::string::npos) << decoded.error();
  }
}

}  // namespace
}  // namespace trellis::embed
