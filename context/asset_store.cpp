/*
 * Exposes the build-generated embedded asset tables through a newly allocated AssetProvider store.
 */
#include "context/asset_store.h"

namespace quillmoor {

std::unique_ptr<trellis::assets::AssetProvider> make_asset_provider() {
  return std::make_unique<trellis::assets::EmbeddedAssetStore>(kEmbeddedAssetTables);
}

}  // namespace quillmoor
