/*
 * Resolves build_quill_capability against the caller's manifests through resolve_capability;
 * unwrap returns the table or panics, so a caller never gets a partial table.
 */
#include "context/access_table.h"

#include "context/capability.h"
#include "context/context_location.h"
#include "trellis/acl/capability_resolution.h"
#include "trellis/base/panic.h"

namespace quillmoor {

trellis::acl::ResolvedAccessTable build_resolved_access_table(
    const trellis::acl::ManifestMap& manifests) {
  return trellis::unwrap(trellis::acl::resolve_capability(build_quill_capability(), manifests),
                         kContextLocation);
}

}  // namespace quillmoor
