/*
 * These are the product's hooks. Both are empty, so run uses the default context body and makes no
 * adjustment.
 */
#include "src/run_hooks.h"

namespace quillmoor {

RunHooks program_run_hooks() { return {}; }

}  // namespace quillmoor
