#pragma once
// The start-up hooks of this executable: none for the product; the headless
// test program links its fault switch instead.

#include "src/lib/run.h"

namespace quillmoor {

RunHooks program_run_hooks();

}  // namespace quillmoor
