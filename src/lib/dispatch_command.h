#pragma once
// The application's command table: pages may call `my_custom_command`,
// which writes one line and answers null. Every other name is left to the
// platform's "not found".

#include "trellis/app/command_request.h"

namespace quillmoor {

inline constexpr std::string_view kCustomCommandName = "my_custom_command";
inline constexpr std::string_view kCustomCommandLine = "I was invoked from JavaScript!";

// True when it answered the call.
bool dispatch_command(trellis::app::CommandRequest request);

}  // namespace quillmoor
