#pragma once
// The permission manifests of the platform's plug-ins, as compiled-in data.

#include "trellis/acl/manifest.h"

namespace quillmoor {

// The thirteen manifests, built and inserted one after the other.
trellis::acl::ManifestMap build_manifest_map();

}  // namespace quillmoor
