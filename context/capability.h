#pragma once
// The application's one capability, `quill-capability`: the application's
// own pages and seven remote URL patterns, in window "main", get the default
// sets of the core plug-ins.

#include "trellis/acl/capability.h"

namespace quillmoor {

trellis::acl::CapabilityDefinition build_quill_capability();

}  // namespace quillmoor
