/*
 * Fills the platform's package description from the context texts. The product name is used for
 * both the display name and the package name, and the version text is parsed as a semantic
 * version; a text that does not parse is unwrapped into a panic at kContextLocation.
 */
#include "context/package_description.h"

#include <string>

#include "context/context_location.h"
#include "trellis/base/panic.h"
#include "trellis/base/semver.h"

namespace quillmoor {

trellis::app::PackageDescription build_package_description(const ContextTexts& texts) {
  const std::string version_text(texts.version_text);
  return trellis::app::PackageDescription{
      .display_name = std::string(texts.product_name),
      .semantic_version = trellis::unwrap(trellis::parse_semantic_version(version_text), kContextLocation),
      .authors_text = std::string(kPackageAuthors),
      .description_text = std::string(kPackageDescription),
      .package_name = std::string(texts.product_name),
  };
}

}  // namespace quillmoor
