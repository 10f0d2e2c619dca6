#pragma once
// The source of the application's own static files, as the asset protocol
// and the content-security policy see it.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "trellis/base/result.h"

namespace trellis {
class ApplicationHandle;  // trellis/app; the provider only receives it
}

namespace trellis::assets {

enum class CspHashKind : std::uint8_t { kScript = 0, kStyle = 1 };

struct CspHashEntry {
  CspHashKind kind;
  std::string_view source;  // "'sha256-...'", borrowed from constant data
};

// Why `read` gives no content.
enum class AssetReadError : std::uint8_t {
  kNotStored,   // nothing is stored under the key
  kUnreadable,  // something is, but its stored form does not give back the content
};

struct AssetListing {
  std::string_view path;
  std::span<const std::uint8_t> stored_bytes;  // the stored (compressed) form
};

// Every operation but `prepare` may be called from any thread at once.
class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  // Called once by the setup runner, after the configured windows exist and
  // before the application's own setup step.
  virtual void prepare(ApplicationHandle& application) = 0;
  // The content stored under exactly `key` ("/" + path), as a fresh vector
  // owned by the caller; absent when there is none or it cannot be read.
  virtual std::optional<std::vector<std::uint8_t>> fetch(std::string_view key) const = 0;
  // `fetch` for callers that must tell a missing file from a broken one: the
  // asset protocol answers a broken file with an error rather than trying its
  // next key, which would serve another file in its place. A provider that
  // keeps the default cannot tell them apart: every miss is kNotStored.
  virtual Result<std::vector<std::uint8_t>, AssetReadError> read(std::string_view key) const {
    std::optional<std::vector<std::uint8_t>> content = fetch(key);
    if (!content) return Err(AssetReadError::kNotStored);
    return std::move(*content);
  }
  // Every stored entry with its stored form, in the provider's own order.
  virtual std::vector<AssetListing> list_entries() const = 0;
  // The hash sources a content-security policy for the page `page_key` must
  // allow: those of every page first, then the page's own.
  virtual std::vector<CspHashEntry> csp_hashes_for(std::string_view page_key) const = 0;
};

}  // namespace trellis::assets
