#pragma once
// Content-security-policy hash sources of scripts: "'sha256-" + the Base64 of
// the content's SHA-256 digest + "'".

#include <cstdint>
#include <span>
#include <string>

#include "tools/asset_packer/pack_error.h"
#include "trellis/base/result.h"

namespace trellis::asset_packer {

Result<std::string, PackError> sha256_csp_source(std::span<const std::uint8_t> content);

}  // namespace trellis::asset_packer
