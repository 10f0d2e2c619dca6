/*
 * Takes the tray list out under its lock, then stops and releases each icon without holding the
 * lock. It then clears page resources, hides every window from a copied list, and flushes the
 * backend so that the windowing system applies these changes.
 */
#include "trellis/app/exit_cleanup.h"

#include <memory>
#include <vector>

#include "trellis/app/app_state.h"
#include "trellis/app/tray_leave_timer.h"

namespace trellis::app {

void run_exit_cleanup(AppState& state) {
  std::vector<TrayIconHandle> trays;
  {
    std::lock_guard<std::mutex> hold(state.trays_lock);
    trays.swap(state.trays);
  }
  for (auto& tray : trays) {
    stop_leave_timer(state, *tray.record());
    tray.record()->peer.reset();
  }
  // Page-made tray icons and menus go with the resources pages were given.
  state.resources.clear();
  std::vector<std::shared_ptr<WindowRecord>> windows;
  {
    std::lock_guard<std::mutex> hold(state.windows_lock);
    windows = state.windows;
  }
  for (auto& window : windows) {
    if (window->peer) window->peer->hide();
  }
  if (state.backend) state.backend->flush();
}

}  // namespace trellis::app
