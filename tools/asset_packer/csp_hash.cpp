/*
 * Builds a script's CSP hash source from its SHA-256 digest computed through OpenSSL, and fails
 * only when the digest call fails.
 */
#include "tools/asset_packer/csp_hash.h"

#include <openssl/evp.h>

#include "tools/asset_packer/base64.h"

namespace trellis::asset_packer {

Result<std::string, PackError> sha256_csp_source(std::span<const std::uint8_t> content) {
  std::uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  // A SHA-256 digest is 32 bytes, which Base64 turns into 44 characters ending in one "=".
  if (EVP_Digest(content.data(), content.size(), digest, &digest_size, EVP_sha256(), nullptr) != 1) {
    return Err(PackError{"SHA-256 digest failed"});
  }
  return std::string("'sha256-") + base64_encode(std::span(digest, digest_size)) + "'";
}

}  // namespace trellis::asset_packer
