#include "context/package_description.h"

#include <string>
#include <utility>

#include "context/context_location.h"
#include "trellis/base/panic.h"
#include "trellis/base/semver.h"

namespace quillmoor {

trellis::app::PackageDescription build_package_description(const ContextTexts& texts) {
  std::string display_name(texts.product_name);
  const std::string version_text(texts.version_text);
  return trellis::app::PackageDescription{
      .display_name = std::move(display_name),
      .semantic_version = trellis::unwrap(trellis::parse_semantic_version(version_text), kContextLocation),
      .authors_text = kPackageAuthors,
      .description_text = kPackageDescription,
      .package_name = texts.product_name,
  };
}

}  // namespace quillmoor
