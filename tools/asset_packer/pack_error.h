#pragma once
// Why the packer refused its inputs: one line for the build log.

#include <string>

namespace trellis::asset_packer {

struct PackError {
  std::string message;
};

}  // namespace trellis::asset_packer
