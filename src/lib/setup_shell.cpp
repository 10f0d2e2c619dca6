/*
 * This is the setup step, run once the application exists. It attaches minimise_on_close to window
 * "main", registers the shell plug-in, and builds a tray icon whose single-item menu and click
 * events go to the tray listeners. A missing window or missing default icon panics. A failing
 * platform call instead returns a SetupError carrying that error's text, and no later step runs.
 */
#include "src/lib/setup_shell.h"

#include <utility>

#include "src/lib/tray_listeners.h"
#include "src/lib/window_listeners.h"
#include "trellis/app/application.h"
#include "trellis/app/menus.h"
#include "trellis/app/tray_icon.h"
#include "trellis/app/windows.h"
#include "trellis/base/panic.h"
#include "trellis/plugins/core_plugins.h"

namespace quillmoor {
namespace {

// Wraps a message as the platform's setup error.
trellis::app::SetupError setup_error(std::string message) { return {std::move(message)}; }

}  // namespace

trellis::Result<void, trellis::app::SetupError> setup_shell(trellis::ApplicationHandle& app) {
  namespace app_ns = trellis::app;
  auto main_window = app_ns::find_window_by_label(app, "main");
  if (!main_window) trellis::panic("window \"main\" was not created before the setup step");

  // The listener's own copy of the window; the registration takes effect on
  // a later loop turn, and a failed post leaves the window without it.
  (void)app_ns::add_window_event_listener(
      *main_window,
      [window = *main_window](const app_ns::WindowEvent& event) { minimise_on_close(window, event); });

  // The shell plug-in is registered here rather than on the builder. If registration fails, setup
  // stops before any menu or tray exists.
  if (auto registered = app_ns::register_plugin(app, trellis::plugins::make_shell_plugin()); !registered) {
    return trellis::Err(setup_error(registered.error().message));
  }

  // The item's id, kQuitItemId, is what handle_tray_menu compares against before ending the
  // program.
  auto quit_item = app_ns::create_menu_item(app, std::string(kQuitItemId), std::string(kQuitItemText), true,
                                            std::nullopt);
  if (!quit_item) return trellis::Err(setup_error(app_ns::display_form(quit_item.error())));
  auto menu = app_ns::create_menu(app, {quit_item.value()});
  if (!menu) return trellis::Err(setup_error(app_ns::display_form(menu.error())));

  app_ns::TrayIconBuilder tray = app_ns::new_tray_icon_builder();
  tray.menu = menu.value();
  // A left click does not open the menu. That click is left to handle_tray_icon, which shows the
  // window when the left button is released.
  tray.menu_on_left_click = false;
  tray.menu_listener = &handle_tray_menu;
  // A null default icon panics rather than returning a SetupError.
  const trellis::app::RgbaImage* icon = app_ns::get_default_icon(app);
  if (!icon) trellis::panic("the application has no default window icon for its tray icon");
  tray.icon = *icon;
  tray.tray_listener = &handle_tray_icon;
  // The builder is moved in. The empty Result returned afterwards means setup succeeded.
  auto built = app_ns::build_tray_icon(std::move(tray), app);
  if (!built) return trellis::Err(setup_error(app_ns::display_form(built.error())));
  return {};
}

}  // namespace quillmoor
