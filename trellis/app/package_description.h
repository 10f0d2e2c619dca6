#pragma once
// What the platform reports as the application's name and version, and the
// package's other metadata.

#include <string>
#include <string_view>

#include "trellis/base/semver.h"

namespace trellis::app {

struct PackageDescription {
  std::string display_name;
  SemanticVersion semantic_version;
  // Constant texts of the program, borrowed for its whole life.
  std::string_view authors_text;
  std::string_view description_text;
  std::string_view package_name;
};

}  // namespace trellis::app
