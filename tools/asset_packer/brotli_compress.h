#pragma once
// One Brotli stream (RFC 7932) per file, at the strongest setting, checked by
// decoding it with the store's own decoder before it is accepted.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/asset_packer/pack_error.h"
#include "trellis/base/result.h"

namespace trellis::asset_packer {

inline constexpr int kBrotliQuality = 11;
inline constexpr int kBrotliWindowBits = 22;

// The compressed stream, verified: it decodes to exactly `content`.
Result<std::vector<std::uint8_t>, PackError> compress_brotli_stream(std::span<const std::uint8_t> content);

}  // namespace trellis::asset_packer
