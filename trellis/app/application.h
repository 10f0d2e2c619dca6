#pragma once
// The built application and its event loop.
//
//   auto app = build_application(std::move(builder), std::move(context));
//   if (!app) panic(std::string(kRunFailureMessage) + ": " + debug_form(app.error()));
//   run_event_loop(std::move(app).value());  // never returns

#include <memory>
#include <string>
#include <string_view>

#include "trellis/app/app_builder.h"
#include "trellis/app/app_context.h"
#include "trellis/app/app_error.h"
#include "trellis/app/application_handle.h"
#include "trellis/app/loop_events.h"
#include "trellis/backend/backend.h"
#include "trellis/base/result.h"

namespace trellis::app {

inline constexpr std::string_view kRunFailureMessage = "error while running trellis application";
// Where the backend serves the application's own pages.
inline constexpr std::string_view kAppPageOrigin = "trellis://localhost";

struct LoopOutcome {
  bool ended = false;
  int status = 0;
};

class Application {
 public:
  Application(Application&&) noexcept = default;
  Application& operator=(Application&&) noexcept = default;
  ~Application();  // releases windows, menus and trays before the backend

  ApplicationHandle handle() const { return ApplicationHandle(state_); }
  backend::Backend& backend() const { return *backend_; }

 private:
  friend Result<Application, AppError> build_application(AppBuilder builder, AppContext context);
  friend LoopOutcome drive_event_loop(Application& app);
  Application(std::unique_ptr<backend::Backend> backend, std::shared_ptr<AppState> state)
      : backend_(std::move(backend)), state_(std::move(state)) {}

  std::unique_ptr<backend::Backend> backend_;
  std::shared_ptr<AppState> state_;
  std::unique_ptr<backend::BackendHost> host_;
};

// Assembles the application on the main thread (panics elsewhere).
Result<Application, AppError> build_application(AppBuilder builder, AppContext context);

// Runs the loop until it ends, then the exit clean-up and exit_process(0).
// A panic held by the loop leaves it instead, without a second report.
[[noreturn]] void run_event_loop(Application app);

// For tests on a backend that returns from run() when it is idle: one run of
// the backend. Ended: the exit clean-up has run (no exit_process).
LoopOutcome drive_event_loop(Application& app);

// Initialises the plug-in with its settings under the store's lock, then
// appends it (replacing one of the same name).
Result<void, PluginError> register_plugin(ApplicationHandle& app, std::unique_ptr<Plugin> plugin);

// The settings of plug-in `name` as JSON text; "null" when there are none.
std::string plugin_settings_for(const AppConfiguration& configuration, std::string_view name);

// From any thread: queues `message` for the loop; false once it has ended.
bool post_to_event_loop(const ApplicationHandle& app, std::function<void()> message);

// Queues an exit for the loop, which then ends with status 0 whatever
// `code` is. When it cannot be queued (the loop has ended), ends the process
// with `code` at once through exit_process, which only flushes the standard
// streams: the application's exit clean-up is the loop's, not run here.
void exit_application(const ApplicationHandle& app, int code);

// Hands a menu selection to the global menu listeners in registration
// order; a tray event to the application-wide tray listeners, then to the
// listener of its tray id. Loop thread only.
void dispatch_loop_event(ApplicationHandle& app, const MenuSelection& selection);
void dispatch_loop_event(ApplicationHandle& app, const TrayEvent& event);

// The default window icon, none when the context has none.
const RgbaImage* get_default_icon(const ApplicationHandle& app);

}  // namespace trellis::app
