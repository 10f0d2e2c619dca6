#pragma once
// What the shell does with window "main"'s events: a close request leaves
// the window open and minimised.

#include "trellis/app/windows.h"

namespace quillmoor {

// Panics when the window cannot be minimised.
void minimise_on_close(const trellis::app::ShellWindow& window, const trellis::app::WindowEvent& event);

}  // namespace quillmoor
