// The in-memory backend decodes no ICO file.
#include "trellis/backend/ico_decoder.h"

namespace trellis::backend {

Result<DecodedPicture, BackendError> decode_ico(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels) {
  (void)bytes, (void)max_pixels;
  return Err(BackendError{"ICO pictures are not supported here"});
}

}  // namespace trellis::backend
