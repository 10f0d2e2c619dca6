#pragma once
// Builds the application context, the one record that describes Quillmoor to
// trellis. Runs once, on the context thread (context_thread.h).

#include "context/context_texts.h"
#include "trellis/app/app_context.h"

namespace quillmoor {

// The context from the compiled-in texts. Returns only a complete record;
// a compiled-in text that does not parse is a fatal error (a panic
// attributed to kContextLocation).
trellis::app::AppContext generate_app_context();

// The same construction from other texts.
trellis::app::AppContext generate_app_context(const ContextTexts& texts);

}  // namespace quillmoor
