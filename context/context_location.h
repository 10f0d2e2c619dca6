#pragma once
// The place every fatal error of the context construction is attributed to:
// where the product generates its context. The start-up sequence names the
// same place when the context thread cannot be started.
//
// It names no file of this tree on purpose: "src\lib" line 73, column 14 is
// the location that the product's reports of these failures have always
// carried, Windows path form included, and it stays the same whichever
// build and platform wrote the report. A location taken from this source
// would move with every edit and with the build's path.

#include "trellis/base/panic.h"

namespace quillmoor {

inline constexpr trellis::SourceLocation kContextLocation{"src\\lib", 73, 14};

}  // namespace quillmoor
