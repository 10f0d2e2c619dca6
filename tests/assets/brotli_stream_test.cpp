#include "trellis/assets/brotli_stream.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

namespace trellis::assets {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& content) {
  std::size_t size = BrotliEncoderMaxCompressedSize(content.size());
  std::vector<std::uint8_t> stream(size);
  EXPECT_TRUE(BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, content.size(), content.data(), &size, stream.data()));
  stream.resize(size);
  return stream;
}

// Text that compresses well: the output is many times the stored size and
// many output pieces long.
std::vector<std::uint8_t> repetitive_text(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) {
    text += ".icon-" + std::to_string(i % 140) + ":before{content:\"\\e6" + std::to_string(i % 97) + "\"}\n";
  }
  text.resize(size);
  return bytes_of(text);
}

// Bytes that do not compress: Brotli keeps them as uncompressed blocks, and
// the stream is many input pieces long.
std::vector<std::uint8_t> random_bytes(std::size_t size) {
  std::mt19937 generator(7);
  std::vector<std::uint8_t> bytes(size);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(generator());
  return bytes;
}

TEST(DecompressBrotliStream, GivesBackEveryContent) {
  const std::vector<std::uint8_t> contents[] = {
      {},
      bytes_of("Hp3vXa9cLo"),  // stored in more bytes than it has
      bytes_of("0123456789abcdef0123456789abcdef"),
      repetitive_text(kBrotliOutputPiece),
      repetitive_text(kBrotliOutputPiece + 1),
      repetitive_text(300'000),
      random_bytes(3 * kBrotliInputPiece + 17),
  };
  for (const std::vector<std::uint8_t>& content : contents) {
    const std::vector<std::uint8_t> stream = compress(content);
    const std::optional<std::vector<std::uint8_t>> decoded = decompress_brotli_stream(stream);
    ASSERT_TRUE(decoded.has_value()) << content.size() << " bytes";
    EXPECT_EQ(*decoded, content) << content.size() << " bytes";
  }
}

TEST(DecompressBrotliStream, StreamCutShortIsAbsentNeverPartial) {
  const std::vector<std::uint8_t> compressible = compress(repetitive_text(20'000));
  for (std::size_t cut = 0; cut < compressible.size(); ++cut) {
    EXPECT_EQ(decompress_brotli_stream(std::span(compressible).first(cut)), std::nullopt) << "cut at " << cut;
  }
  // Cut inside the first input piece, at a piece boundary and in the last
  // piece of a stream several pieces long.
  const std::vector<std::uint8_t> stored = compress(random_bytes(3 * kBrotliInputPiece));
  for (std::size_t cut : {std::size_t{1}, kBrotliInputPiece, 2 * kBrotliInputPiece + 5, stored.size() - 1}) {
    EXPECT_EQ(decompress_brotli_stream(std::span(stored).first(cut)), std::nullopt) << "cut at " << cut;
  }
}

TEST(DecompressBrotliStream, CorruptStreamIsAbsent) {
  EXPECT_EQ(decompress_brotli_stream(bytes_of("\xff\xff\xff\xff")), std::nullopt);
  EXPECT_EQ(decompress_brotli_stream(bytes_of("plain text, not a stream")), std::nullopt);
}

TEST(DecompressBrotliStream, StopsAtTheEndOfTheStream) {
  std::vector<std::uint8_t> stream = compress(bytes_of("Qm7tRw2Lxe"));
  stream.push_back(0xff);
  EXPECT_EQ(decompress_brotli_stream(stream), bytes_of("Qm7tRw2Lxe"));
}

}  // namespace
}  // namespace trellis::assets
