#pragma once
// The start-up sequence: the builder, the context from its thread, the
// assembly and the event loop. Never returns: the loop ends the process,
// and a panic leaves by unwinding.

#include <functional>

#include "trellis/app/app_context.h"

namespace quillmoor {

// Where a test program may change the start-up; the product passes none.
struct RunHooks {
  // The context thread's body.
  trellis::app::AppContext (*context_body)() = nullptr;
  // A change to the context before the assembly.
  std::function<void(trellis::app::AppContext&)> adjust_context;
};

[[noreturn]] void run(const RunHooks& hooks = {});

}  // namespace quillmoor
