#pragma once
// Base64 with the standard alphabet and padding (RFC 4648, section 4), as a
// content-security-policy hash source writes its digest.

#include <cstdint>
#include <span>
#include <string>

namespace trellis::asset_packer {

std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace trellis::asset_packer
