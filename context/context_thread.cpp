/*
 * The context thread's body simply forwards to generate_app_context with the compiled-in texts.
 */
#include "context/context_thread.h"

#include "context/generate_app_context.h"

namespace quillmoor {

trellis::app::AppContext build_context_on_thread() { return generate_app_context(); }

}  // namespace quillmoor
