/*
 * Builds the product's application the way `run` does, lets a test edit the generated context
 * first, and takes the headless backend that building makes active. The backend is set to run
 * until idle, so each `drive()` handles everything queued and then returns. Tests inject input
 * through `backend`, call `drive()`, and then read the backend's window and tray records. The tray
 * id is read once after the first drive and kept, so helpers still find the icon after quit's
 * clean-up has removed it from the state. `tray_line` rebuilds the line the shell prints for a
 * tray event from the library's own debug form.
 */
#pragma once
// The product's application, assembled as `run` assembles it, on the
// headless backend; the test drives its loop until it is idle.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "context/generate_app_context.h"
#include "src/lib/dispatch_command.h"
#include "src/lib/setup_shell.h"
#include "trellis/app/app_state.h"
#include "trellis/app/application.h"
#include "trellis/backend/headless/headless_backend.h"
#include "trellis/plugins/core_plugins.h"

namespace quillmoor::testing_support {

namespace headless = trellis::backend::headless;
using trellis::backend::MouseButton;
using trellis::backend::PhysicalPoint;
using trellis::backend::PhysicalRect;
using trellis::backend::TrayInput;

inline trellis::app::AppBuilder shell_builder() {
  trellis::app::AppBuilder builder = trellis::app::new_app_builder();
  builder.core_plugins = trellis::plugins::make_core_plugins();
  // Page calls that pass the gate and name no plug-in go to `dispatch_command`. The setup step
  // registers the shell plug-in only when the loop becomes ready, so that plug-in's name comes
  // after every other.
  trellis::app::set_command_table(builder, &dispatch_command);
  trellis::app::add_builder_plugin(builder.plugin_list, trellis::plugins::make_notification_plugin());
  trellis::app::set_setup_step(builder, &setup_shell);
  return builder;
}

class ShellApp {
 public:
  // Builds the application and runs its ready event, unless `start` is off.
  explicit ShellApp(std::function<void(trellis::app::AppContext&)> adjust = nullptr, bool start = true) {
    trellis::app::AppContext context = generate_app_context();
    if (adjust) adjust(context);
    auto built = trellis::app::build_application(shell_builder(), std::move(context));
    // A failed build becomes an exception carrying the error's debug form, so the constructing
    // test stops at once instead of running without an application.
    if (!built) throw std::runtime_error(trellis::app::debug_form(built.error()));
    app.emplace(std::move(built).value());
    // Read only after a successful build, because building is what makes the headless backend
    // active; after a failed build there is none.
    backend = headless::active_backend();
    backend->set_run_until_idle(true);
    if (start) {
      drive();
      // Called here only to cache the icon's id while the state still lists it.
      tray_id();
    }
  }

  trellis::app::LoopOutcome drive() { return trellis::app::drive_event_loop(*app); }
  trellis::ApplicationHandle handle() const { return app->handle(); }
  trellis::app::AppState& state() const { return app->handle().state(); }
  // The shell's icon, remembered past the exit clean-up that removes it.
  std::string tray_id() const {
    // A cached id wins. An empty cache is looked up again under `trays_lock` on every call, so
    // after a failed setup this returns "" until an icon exists.
    if (!known_tray_id_.empty()) return known_tray_id_;
    std::lock_guard<std::mutex> hold(state().trays_lock);
    if (!state().trays.empty()) known_tray_id_ = state().trays.front().id();
    return known_tray_id_;
  }
  // Requires the backend to hold a tray with this id and for that tray to have a rect; neither is
  // checked here.
  PhysicalRect tray_rect() const { return *backend->tray(tray_id())->rect; }
  void tray(TrayInput::Kind kind, MouseButton button, PhysicalPoint at) {
    backend->inject_tray_input(tray_id(), {kind, button, at, tray_rect()});
  }
  void click(MouseButton button, PhysicalPoint at = {810, 12}) {
    tray(TrayInput::Kind::kButtonDown, button, at);
    tray(TrayInput::Kind::kButtonUp, button, at);
  }
  const headless::WindowState& main_window() const { return *backend->window("main"); }

  std::optional<trellis::app::Application> app;
  headless::HeadlessBackend* backend = nullptr;

 private:
  // Mutable so that the const `tray_id()` can fill it on first use.
  mutable std::string known_tray_id_;
};

// What a tray event's line says about the icon of this run.
inline std::string tray_line(const ShellApp& shell, const char* kind, PhysicalPoint at, const char* tail) {
  trellis::app::TrayEvent event;
  event.id = shell.tray_id();
  event.position = at;
  event.rect = shell.tray_rect();
  // Worked example: for the form `Move { id: …, rect: … }`, the substring starts at " {" and
  // leaves out the closing " }" (hence the `- 2`). Then the kind, the tail and a fresh " }\n" go
  // around it, giving "left unhandled event Click { id: …, rect: …, button: Left, button_state:
  // Down }\n".
  std::string form = trellis::app::debug_form(event);  // "Move { ... }"
  return "left unhandled event " + std::string(kind) + form.substr(form.find(" {"), form.size() - form.find(" {") - 2) +
         tail + " }\n";
}

}  // namespace quillmoor::testing_support
