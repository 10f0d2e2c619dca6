#pragma once
// The events that reach listeners through the event loop: menu selections,
// tray events and window events.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "trellis/backend/backend.h"

namespace trellis::app {

// The choice of one ordinary menu item.
struct MenuSelection {
  std::string id;  // the item's own id, as its maker chose it
  // The id the backend reported, which tells apart page-made items that
  // share an id; the same as `id` for items the application made.
  std::string backend_id;
};
// MenuId("quit")
std::string debug_form_of_menu_id(std::string_view id);

// One mouse event over a tray icon.
enum class TrayButtonState : std::uint8_t { kUp, kDown };
struct TrayEvent {
  enum class Kind : std::uint8_t { kClick, kDoubleClick, kEnter, kMove, kLeave };
  Kind kind = Kind::kMove;
  std::string id;
  backend::PhysicalPoint position;
  backend::PhysicalRect rect;
  backend::MouseButton button = backend::MouseButton::kLeft;  // Click, DoubleClick
  TrayButtonState button_state = TrayButtonState::kUp;        // Click
  friend bool operator==(const TrayEvent&, const TrayEvent&) = default;
};
// Click { id: TrayIconId("1"), position: PhysicalPosition { x: 812.0, y: 4.0 },
//   rect: Rect { position: Physical(PhysicalPosition { x: 800, y: 0 }),
//   size: Physical(PhysicalSize { width: 24, height: 24 }) }, button: Left,
//   button_state: Down }   (one line)
std::string debug_form(const TrayEvent& event);

// A window's request to close. A listener keeps the window open with
// cancel_close; the reply is read after every listener has run.
struct WindowCloseRequest {
  std::shared_ptr<bool> keep_open = std::make_shared<bool>(false);
};
struct WindowDestroyed {};

// Changes the backend reported, passed on only when the value changed.
using backend::WindowFocusChanged;
using backend::WindowMoved;
using backend::WindowResized;
using backend::WindowScaleFactorChanged;
using backend::WindowThemeChanged;

// One event of a window, as its listeners receive it. (Drops are the web
// view's own: it handles them without the core.)
using WindowEvent = std::variant<WindowResized, WindowMoved, WindowCloseRequest, WindowDestroyed, WindowFocusChanged,
                                 WindowScaleFactorChanged, WindowThemeChanged>;

}  // namespace trellis::app
