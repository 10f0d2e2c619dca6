#pragma once
// The thread on which the start-up sequence builds the application context,
// so that the construction has a large stack of its own whatever the main
// thread's is.

#include <cstddef>
#include <string_view>

#include "trellis/app/app_context.h"

namespace quillmoor {

inline constexpr std::string_view kContextThreadName = "generated trellis context creation";
inline constexpr std::size_t kContextThreadStackSize = 8 * 1024 * 1024;

// The context thread's body: the context from generate_app_context,
// unchanged. A panic of the construction passes through to the thread.
trellis::app::AppContext build_context_on_thread();

}  // namespace quillmoor
