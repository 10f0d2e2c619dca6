/*
 * Finds window records by id under the windows lock and reads the context's default window icon.
 */
#include "trellis/app/app_state.h"

#include "trellis/app/application.h"

namespace trellis::app {

std::shared_ptr<WindowRecord> AppState::window_by_id(backend::WindowId id) {
  std::lock_guard<std::mutex> hold(windows_lock);
  for (const auto& window : windows) {
    // The shared record outlives the lock even if the list drops it.
    if (window->id == id) return window;
  }
  return nullptr;
}

const RgbaImage* get_default_icon(const ApplicationHandle& app) {
  const auto& icon = app.state().context.default_window_icon;
  return icon ? &*icon : nullptr;
}

}  // namespace trellis::app
