/*
 * Serves the embedded file table and the per-page hash lists through the provider interface,
 * finding entries with the perfect-hash lookup. `read` does the real work and `fetch` only drops
 * its reason for failing.
 */
#include "trellis/assets/embedded_asset_store.h"

#include "trellis/assets/brotli_stream.h"

namespace trellis::assets {

// Both kinds of failure become absent here.
std::optional<std::vector<std::uint8_t>> EmbeddedAssetStore::fetch(std::string_view key) const {
  Result<std::vector<std::uint8_t>, AssetReadError> content = read(key);
  if (!content) return std::nullopt;
  return std::move(content).value();
}

Result<std::vector<std::uint8_t>, AssetReadError> EmbeddedAssetStore::read(std::string_view key) const {
  const AssetEntry* entry = find_entry(file_table_, key);
  if (entry == nullptr) return Err(AssetReadError::kNotStored);
  // Each call decodes the stored bytes again, so every caller gets its own vector and nothing
  // decoded is kept.
  std::optional<std::vector<std::uint8_t>> content = decompress_brotli_stream(entry->stored_bytes);
  if (!content) return Err(AssetReadError::kUnreadable);
  return std::move(*content);
}

std::vector<AssetListing> EmbeddedAssetStore::list_entries() const {
  std::vector<AssetListing> listing;
  listing.reserve(file_table_.entries.size());
  // The listing borrows the table's path and stored bytes without decoding anything.
  for (const AssetEntry& entry : file_table_.entries) listing.push_back({entry.path, entry.stored_bytes});
  return listing;
}

std::vector<CspHashEntry> EmbeddedAssetStore::csp_hashes_for(std::string_view page_key) const {
  // Global hashes go first so the page's own follow them; a page with no entry of its own gets
  // only the global ones.
  std::vector<CspHashEntry> hashes(global_csp_hashes_.begin(), global_csp_hashes_.end());
  if (const PageCspHashes* page = find_entry(page_csp_hashes_, page_key)) {
    hashes.insert(hashes.end(), page->hashes.begin(), page->hashes.end());
  }
  return hashes;
}

}  // namespace trellis::assets
