#pragma once
// The resolved access table of the application's capability.

#include "trellis/acl/manifest.h"
#include "trellis/acl/resolved_access_table.h"

namespace quillmoor {

// Resolves `quill-capability` against `manifests`. A failure (an identifier
// that names nothing, a pattern that does not compile) is fatal: the panic is
// attributed to the context generation.
trellis::acl::ResolvedAccessTable build_resolved_access_table(
    const trellis::acl::ManifestMap& manifests);

}  // namespace quillmoor
