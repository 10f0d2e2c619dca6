#pragma once
// The loop's exit clean-up, once the exit is decided and the loop has ended:
// the tray icons leave the tray, what pages were given is released, the
// windows are hidden, and the windowing system has taken all of it.

namespace trellis::app {

struct AppState;

void run_exit_cleanup(AppState& state);

}  // namespace trellis::app
