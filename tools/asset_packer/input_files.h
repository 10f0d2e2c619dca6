#pragma once
// The files that go into the asset tables: every regular file under each
// input directory, keyed by its asset path, in byte order of the paths so
// that the output never depends on the order a directory lists its files in.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "tools/asset_packer/pack_error.h"
#include "trellis/base/result.h"

namespace trellis::asset_packer {

struct InputFile {
  std::string asset_path;          // "/" + the path relative to its directory, "/"-separated
  std::filesystem::path source;    // where it was read from
  std::vector<std::uint8_t> content;
};

// Reads every regular file (symbolic links are followed) under `directories`.
// Fails on a directory that cannot be listed, a file that cannot be read, and
// two files of different directories with the same asset path.
Result<std::vector<InputFile>, PackError> read_input_files(std::span<const std::filesystem::path> directories);

}  // namespace trellis::asset_packer
