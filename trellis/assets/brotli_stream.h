#pragma once
// Streaming decode of one Brotli stream (RFC 7932) into a fresh byte vector,
// in bounded pieces: the input is fed at most 4,096 bytes at a time and the
// output is taken 4,096 bytes at a time and appended as it comes.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace trellis::assets {

inline constexpr std::size_t kBrotliInputPiece = 4096;
inline constexpr std::size_t kBrotliOutputPiece = 4096;

// The decoded content, or absent when the stream is corrupt or ends before
// the stream does: never a partial file. The vector starts with a capacity of
// `stream.size()` and grows only when the content is longer. Decoding stops
// at the end of the stream; bytes after it are not read.
std::optional<std::vector<std::uint8_t>> decompress_brotli_stream(std::span<const std::uint8_t> stream);

}  // namespace trellis::assets
