#pragma once
// Quillmoor's embedded front-end files, served under the application's own
// asset protocol.

#include <memory>

#include "trellis/assets/asset_provider.h"
#include "trellis/assets/embedded_asset_store.h"

namespace quillmoor {

// The tables the build packs from the front-end directories (build/ and the
// fetched outside files); defined in the generated source that
// context/assets.cmake adds to this library.
extern const trellis::assets::EmbeddedAssetTables kEmbeddedAssetTables;

// The store over kEmbeddedAssetTables. It borrows the tables: the only work
// is allocating the store object itself.
std::unique_ptr<trellis::assets::AssetProvider> make_asset_provider();

}  // namespace quillmoor
