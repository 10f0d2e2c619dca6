#pragma once
// The place every fatal error of the context construction is attributed to:
// where the product generates its context. The start-up sequence names the
// same place when the context thread cannot be started.

#include "trellis/base/panic.h"

namespace quillmoor {

inline constexpr trellis::SourceLocation kContextLocation{"src\\lib", 73, 14};

}  // namespace quillmoor
