#pragma once
// The application's windows as listeners and the setup step see them, and
// the operations on them. An operation called on the loop thread is carried
// out before it returns; from another thread it is posted to the loop, and
// it fails only once the loop has ended.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "trellis/app/application_handle.h"
#include "trellis/app/loop_events.h"
#include "trellis/backend/backend.h"
#include "trellis/base/result.h"

namespace trellis::app {

// A shared handle on one window; it does not keep the application alive.
struct ShellWindow {
  backend::WindowId id = 0;
  std::string label;
  std::weak_ptr<AppState> app;
};

using WindowListener = std::function<void(const WindowEvent&)>;

std::optional<ShellWindow> find_window_by_label(const ApplicationHandle& app, std::string_view label);

// Posts the registration; the listener receives events from the loop turn
// that handles it. Returns the listener's id (ignored when the post fails).
std::uint64_t add_window_event_listener(const ShellWindow& window, WindowListener listener);

// Keeps the window open once every listener has seen the request.
void cancel_close(const WindowCloseRequest& request);

enum class WindowOperation : std::uint8_t { kMinimise, kShow, kFocus };
Result<void, backend::BackendError> send_window_message(const ShellWindow& window, WindowOperation operation);

// Minimises a window that is not minimised.
Result<void, backend::BackendError> minimise_window(const ShellWindow& window);
// Shows a hidden window in its previous state; a visible one is left alone.
Result<void, backend::BackendError> show_window(const ShellWindow& window);
// Gives a visible, not minimised window the focus unless it has it.
Result<void, backend::BackendError> focus_window(const ShellWindow& window);

}  // namespace trellis::app
