// The headless test program's start-up hooks: QUILLMOOR_TEST_FAULT, which
// only this program reads, picks one road out of the program.
//   quit          right click on the tray icon, then its quit item
//   close-click   a close request, a left click, then the quit item
//   last-window   window "main" vanishes
//   window-events window "main" is resized, moved, blurred, focused, scaled
//                 and themed, then the quit item is chosen
//   wait          prints "waiting" and waits (for a signal)
//   setup         the shell plug-in's settings are rejected in the setup step
//   assembly      a core plug-in's settings are rejected in the assembly
//   context       the context's construction panics on its thread

#include <cstdlib>
#include <string_view>

#include "context/generate_app_context.h"
#include "src/run_hooks.h"
#include "trellis/app/window_config.h"
#include "trellis/backend/headless/headless_backend.h"
#include "trellis/base/print.h"

namespace quillmoor {
namespace {

using trellis::backend::MouseButton;
using trellis::backend::TrayInput;
using trellis::backend::headless::HeadlessBackend;

constexpr trellis::backend::PhysicalPoint kOverIcon{810, 12};

void click(HeadlessBackend& backend, MouseButton button) {
  auto rect = backend.tray("1")->rect;
  backend.inject_tray_input("1", {TrayInput::Kind::kButtonDown, button, kOverIcon, rect});
  backend.inject_tray_input("1", {TrayInput::Kind::kButtonUp, button, kOverIcon, rect});
}

trellis::app::AppContext context_that_panics() {
  ContextTexts texts = kContextTexts;
  texts.main_window_url = "not an address";
  return generate_app_context(texts);
}

void reject_settings_of(trellis::app::AppContext& context, const char* plugin) {
  trellis::unwrap(context.configuration.plugin_settings.set(plugin, "1"));
}

}  // namespace

RunHooks program_run_hooks() {
  const char* value = std::getenv("QUILLMOOR_TEST_FAULT");
  std::string_view fault = value ? value : "";
  RunHooks hooks;
  namespace headless = trellis::backend::headless;
  if (fault == "quit") {
    headless::run_when_first_idle([](HeadlessBackend& backend) {
      click(backend, MouseButton::kRight);
      backend.inject_menu_selection("quit");
    });
  } else if (fault == "close-click") {
    headless::run_when_first_idle([](HeadlessBackend& backend) {
      backend.inject_close_request("main");
      click(backend, MouseButton::kLeft);
      backend.inject_menu_selection("quit");
    });
  } else if (fault == "last-window") {
    headless::run_when_first_idle([](HeadlessBackend& backend) { backend.inject_window_destroyed("main"); });
  } else if (fault == "window-events") {
    headless::run_when_first_idle([](HeadlessBackend& backend) {
      namespace backend_ns = trellis::backend;
      backend.inject_window_change("main", backend_ns::WindowResized{{900, 700}});
      backend.inject_window_change("main", backend_ns::WindowMoved{{20, 30}});
      backend.inject_window_change("main", backend_ns::WindowFocusChanged{false});
      backend.inject_window_change("main", backend_ns::WindowFocusChanged{true});
      backend.inject_window_change("main", backend_ns::WindowScaleFactorChanged{2, {1800, 1400}});
      backend.inject_window_change("main", backend_ns::WindowThemeChanged{trellis::app::Theme::kDark});
      backend.inject_menu_selection("quit");
    });
  } else if (fault == "wait") {
    headless::run_when_first_idle([](HeadlessBackend&) { trellis::print_line("waiting"); });
  } else if (fault == "setup") {
    hooks.adjust_context = [](trellis::app::AppContext& context) { reject_settings_of(context, "shell"); };
  } else if (fault == "assembly") {
    hooks.adjust_context = [](trellis::app::AppContext& context) { reject_settings_of(context, "path"); };
  } else if (fault == "context") {
    hooks.context_body = &context_that_panics;
  }
  return hooks;
}

}  // namespace quillmoor
