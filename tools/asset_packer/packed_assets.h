#pragma once
// The asset tables as the packer builds them before writing them out: the
// file entries in index order, the perfect-hash parameters, and the script
// hashes in byte order of the paths.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/asset_packer/input_files.h"
#include "tools/asset_packer/pack_error.h"
#include "trellis/assets/perfect_hash_table.h"
#include "trellis/base/result.h"

namespace trellis::asset_packer {

struct PackedEntry {
  std::string path;
  std::vector<std::uint8_t> stored_bytes;  // one verified Brotli stream
  std::size_t plain_size = 0;
};

struct PackedScriptHash {
  std::string path;    // the script it belongs to
  std::string source;  // "'sha256-...'"
};

struct PackedAssets {
  std::uint64_t hash_key = 0;  // also the key of the (empty) page table
  std::vector<assets::DisplacementPair> displacements;
  std::vector<PackedEntry> entries;  // entries[i] is stored at index i
  std::vector<PackedScriptHash> global_script_hashes;
};

// Compresses every file, lays out the table and hashes every ".js" file.
// `files` must be sorted by asset path and free of duplicates, as
// read_input_files gives them.
Result<PackedAssets, PackError> pack_assets(std::vector<InputFile> files);

// The generated C++ source: constant data only, defining
// `const trellis::assets::EmbeddedAssetTables <symbol>` (a qualified name,
// for instance "quillmoor::kEmbeddedAssetTables"), constant-initialised.
std::string render_generated_source(const PackedAssets& packed, std::string_view symbol);

}  // namespace trellis::asset_packer
