/*
 * Finds windows by label and carries out window operations on the loop thread.
 * find_window_by_label scans the window list under its lock. Registering a listener, and any
 * operation called from another thread, is posted as a closure that holds a weak pointer to the
 * state and looks the window up again by id when it runs. carry_out checks the peer's current
 * state before acting, so repeating an operation leaves the window as it is.
 */
#include "trellis/app/windows.h"

#include <utility>

#include "trellis/app/app_state.h"
#include "trellis/base/loop_thread.h"

namespace trellis::app {
namespace {

backend::BackendError loop_ended() { return {"the event loop has ended"}; }

// The operation itself, on the loop thread.
void carry_out(WindowRecord& window, WindowOperation operation) {
  assert_on_loop_thread();
  // Callers check record->peer before calling, so the peer exists here.
  backend::WindowPeer& peer = *window.peer;
  switch (operation) {
    case WindowOperation::kMinimise:
      if (!peer.is_minimised()) peer.minimise();
      break;
    case WindowOperation::kShow:
      if (!peer.is_visible()) peer.show();
      break;
    case WindowOperation::kFocus:
      // A hidden or minimised window is not focused.
      if (peer.is_visible() && !peer.is_minimised() && !peer.is_focused()) peer.focus();
      break;
  }
}

}  // namespace

std::optional<ShellWindow> find_window_by_label(const ApplicationHandle& app, std::string_view label) {
  AppState& state = app.state();
  std::lock_guard<std::mutex> hold(state.windows_lock);
  for (const auto& window : state.windows) {
    // If labels repeat, the first match in list order is returned.
    if (window->label == label) return ShellWindow{window->id, window->label, app.shared_state()};
  }
  return std::nullopt;
}

std::uint64_t add_window_event_listener(const ShellWindow& window, WindowListener listener) {
  auto state = window.app.lock();
  // 0 signals that the application state is gone.
  if (!state) return 0;
  // The id is taken before posting, so the caller has it at once. The listener itself is added
  // only when the closure runs and the window still exists.
  std::uint64_t id = state->next_listener_id.fetch_add(1);
  std::weak_ptr<AppState> weak = state;
  (void)post_to_event_loop(*state, [weak, window_id = window.id, id, listener = std::move(listener)]() mutable {
    auto app = weak.lock();
    if (!app) return;
    if (auto record = app->window_by_id(window_id)) record->listeners.emplace(id, std::move(listener));
  });
  return id;
}

// Sets the flag that keep_open points to, which is why a const request can still be changed.
void cancel_close(const WindowCloseRequest& request) { *request.keep_open = true; }

Result<void, backend::BackendError> send_window_message(const ShellWindow& window, WindowOperation operation) {
  auto state = window.app.lock();
  if (!state) return Err(loop_ended());
  // On the loop thread the operation runs at once instead of being posted.
  if (state->on_loop_thread()) {
    // A window that is gone has nothing left to change.
    if (auto record = state->window_by_id(window.id); record && record->peer) carry_out(*record, operation);
    return {};
  }
  std::weak_ptr<AppState> weak = state;
  bool queued = post_to_event_loop(*state, [weak, window_id = window.id, operation] {
    auto app = weak.lock();
    if (!app) return;
    if (auto record = app->window_by_id(window_id); record && record->peer) carry_out(*record, operation);
  });
  // Once the state is alive, a refused post is the only way this call fails.
  if (!queued) return Err(loop_ended());
  return {};
}

Result<void, backend::BackendError> minimise_window(const ShellWindow& window) {
  return send_window_message(window, WindowOperation::kMinimise);
}
Result<void, backend::BackendError> show_window(const ShellWindow& window) {
  return send_window_message(window, WindowOperation::kShow);
}
Result<void, backend::BackendError> focus_window(const ShellWindow& window) {
  return send_window_message(window, WindowOperation::kFocus);
}

}  // namespace trellis::app
