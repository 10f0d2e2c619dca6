#pragma once
// What the platform reports as the application's name and version, and the
// package's other metadata. Every text is the record's own, so that a
// description built from texts made at run time outlives them.

#include <string>

#include "trellis/base/semver.h"

namespace trellis::app {

struct PackageDescription {
  std::string display_name;
  SemanticVersion semantic_version;
  std::string authors_text;
  std::string description_text;
  std::string package_name;
};

}  // namespace trellis::app
