#pragma once
// The start-up step that has the application context built on its own
// thread and takes it over whole.

#include <string_view>

#include "trellis/app/app_context.h"

namespace quillmoor {

inline constexpr std::string_view kContextPanicMessage =
    "the generated Trellis `AppContext` panicked during creation";

// The context from the context thread. When the thread cannot be started this
// panics; when the construction panics, it writes kContextPanicMessage and
// ends the process with status 101 at once.
trellis::app::AppContext obtain_app_context();
// The same with another thread body (a test program's failing construction).
trellis::app::AppContext obtain_app_context(trellis::app::AppContext (*body)());

}  // namespace quillmoor
