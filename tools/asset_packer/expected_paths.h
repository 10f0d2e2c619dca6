#pragma once
// The list of asset paths a build must pack, so that a lost or stray input
// file stops the build instead of changing what the program serves.
//
// The list is text, one asset path a line ("/" + the path relative to its
// input directory); blank lines and lines that begin with "#" are skipped.

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "tools/asset_packer/input_files.h"
#include "tools/asset_packer/pack_error.h"
#include "trellis/base/result.h"

namespace trellis::asset_packer {

// The paths of the list at `list`, in the order written. Fails on a file that
// cannot be read, a line that is not an asset path and a path listed twice.
Result<std::vector<std::string>, PackError> read_expected_paths(const std::filesystem::path& list);

// Refuses `files` unless their asset paths are exactly `expected`: the error
// names every listed path that no input file has, and every input file that
// is not listed, with where it was found. `list_name` says which list.
Result<void, PackError> check_expected_paths(std::span<const InputFile> files, std::span<const std::string> expected,
                                             const std::string& list_name);

}  // namespace trellis::asset_packer
