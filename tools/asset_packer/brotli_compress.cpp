/*
 * Compresses one file's bytes into a single Brotli stream at the fixed quality and window, then
 * decodes that stream with the store's decoder and accepts it only if it gives back the input byte
 * for byte.
 */
#include "tools/asset_packer/brotli_compress.h"

#include <brotli/encode.h>

#include <algorithm>
#include <optional>

#include "trellis/assets/brotli_stream.h"

namespace trellis::asset_packer {

Result<std::vector<std::uint8_t>, PackError> compress_brotli_stream(std::span<const std::uint8_t> content) {
  const std::size_t bound = BrotliEncoderMaxCompressedSize(content.size());
  if (bound == 0) return Err(PackError{"file too large for one Brotli stream"});
  std::vector<std::uint8_t> stream(bound);
  // On input this is the buffer's capacity; the encoder overwrites it with the number of bytes it
  // actually wrote.
  std::size_t stream_size = stream.size();
  if (!BrotliEncoderCompress(kBrotliQuality, kBrotliWindowBits, BROTLI_MODE_GENERIC, content.size(), content.data(),
                             &stream_size, stream.data())) {
    return Err(PackError{"Brotli compression failed"});
  }
  stream.resize(stream_size);

  const std::optional<std::vector<std::uint8_t>> decoded = assets::decompress_brotli_stream(stream);
  // The four-iterator std::equal also compares lengths, so a decode that is too short or too long
  // is refused.
  if (!decoded || !std::equal(decoded->begin(), decoded->end(), content.begin(), content.end())) {
    return Err(PackError{"the Brotli stream does not decode to the file's content"});
  }
  return stream;
}

}  // namespace trellis::asset_packer
