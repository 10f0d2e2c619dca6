/*
 * Callbacks for the tray icon. Selecting the quit item prints a line and exits the application
 * with status 0; any other menu id is printed as unhandled. The icon callback acts only on a
 * left-button release from a click, when it shows and focuses window "main". Every other icon
 * event is printed.
 */
#include "src/lib/tray_listeners.h"

#include "trellis/app/application.h"
#include "trellis/app/windows.h"
#include "trellis/base/print.h"

namespace quillmoor {

void handle_tray_menu(trellis::ApplicationHandle& app, const trellis::app::MenuSelection& selection) {
  if (selection.id == kQuitItemId) {
    trellis::print_line(kQuitLine);
    trellis::app::exit_application(app, 0);
    return;
  }
  trellis::print_line("menu item " + trellis::app::debug_form_of_menu_id(selection.id) + " not handled");
}

void handle_tray_icon(const trellis::app::TrayIconHandle& tray, trellis::app::TrayEvent event) {
  using trellis::app::TrayEvent;
  // All three conditions must hold. Any other kind, button or button state is printed and ignored.
  if (event.kind != TrayEvent::Kind::kClick || event.button != trellis::backend::MouseButton::kLeft ||
      event.button_state != trellis::app::TrayButtonState::kUp) {
    trellis::print_line("left unhandled event " + trellis::app::debug_form(event));
    return;
  }
  // If the handle no longer reaches an application, or window "main" is gone, the click does
  // nothing.
  auto app = tray.application();
  if (!app) return;
  auto window = trellis::app::find_window_by_label(*app, "main");
  if (!window) return;
  // Both results are ignored: on the loop thread neither can fail.
  (void)trellis::app::show_window(*window);
  (void)trellis::app::focus_window(*window);
}

}  // namespace quillmoor
