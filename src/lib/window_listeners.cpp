/*
 * Turns a close request into a minimise. The close is cancelled first, all other events are
 * ignored, and a failed minimise panics.
 */
#include "src/lib/window_listeners.h"

#include "trellis/base/panic.h"

namespace quillmoor {

void minimise_on_close(const trellis::app::ShellWindow& window, const trellis::app::WindowEvent& event) {
  const auto* request = std::get_if<trellis::app::WindowCloseRequest>(&event);
  if (!request) return;
  trellis::app::cancel_close(*request);
  trellis::unwrap(trellis::app::minimise_window(window));
}

}  // namespace quillmoor
