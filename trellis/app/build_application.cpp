// The assembly: the application's shared state from the builder and the
// context, the event loop, the plug-ins and the configuration's tray icon.
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>

#include "trellis/app/app_state.h"
#include "trellis/app/application.h"
#include "trellis/app/bridge_protocol.h"
#include "trellis/app/loop_driver.h"
#include "trellis/app/quit_signals.h"
#include "trellis/base/loop_thread.h"

namespace trellis::app {
namespace {

bool is_main_thread() { return ::syscall(SYS_gettid) == ::getpid(); }

}  // namespace

std::string plugin_settings_for(const AppConfiguration& configuration, std::string_view name) {
  return std::string(configuration.plugin_settings.json_text(name));
}

Result<void, PluginError> register_plugin(ApplicationHandle& app, std::unique_ptr<Plugin> plugin) {
  std::string settings = plugin_settings_for(app.state().context.configuration, plugin->name());
  return app.state().plugins.register_plugin(app, std::move(plugin), settings);
}

Result<Application, AppError> build_application(AppBuilder builder, AppContext context) {
  // 1. The shared state takes every part of the context and the builder.
  auto state = std::make_shared<AppState>(std::move(context));
  state->invoke_key = std::move(builder.invoke_key);
  state->command_table = std::move(builder.command_table);
  state->setup_step = std::move(builder.setup_step);
  for (auto& plugin : builder.plugin_list) state->plugins.adopt(std::move(plugin));
  auto origin = url::parse_url(kAppPageOrigin);
  // The backend registers two protocols: the pages' own, whose scheme is
  // that of their origin, and the bridge's.
  state->local_rules.registered_protocols = {std::string(origin.value().scheme()), std::string(kBridgeScheme)};
  state->local_rules.app_page_origin = origin.value();
  state->local_rules.base_address = std::move(origin).value();

  // 2. The loop belongs to the main thread. (Per-monitor DPI is GTK's scale
  // factor on Linux: nothing to declare.)
  if (!is_main_thread()) panic("the event loop must be created on the main thread");
  auto made = backend::make_backend();
  if (!made) return Err(AppError{AppError::Kind::kBackend, "", made.error().message});
  std::unique_ptr<backend::Backend> backend = std::move(made).value();
  state->backend = backend.get();
  state->loop_thread = std::this_thread::get_id();
  record_loop_thread();
  backend::Backend* wake_target = backend.get();
  state->queue = std::make_unique<MessageQueue>([wake_target] { wake_target->wake(); });

  // 3, 4. The menu and tray hooks are the loop driver's callbacks, which
  // post each selection and tray event to the loop. 5. Device events: the
  // backend delivers input to focused windows only.
  // 6. The application and its handle.
  Application app(std::move(backend), state);
  app.host_ = make_loop_driver(state);
  route_quit_signals_to(&app.backend());
  ApplicationHandle handle = app.handle();

  // 7. No application menu.
  // 8, 9. The core plug-ins, the channel plug-in last, each initialised as
  // it is registered. (The process's arguments are never read.)
  for (auto& plugin : builder.core_plugins) {
    std::string name(plugin->name());
    auto done = register_plugin(handle, std::move(plugin));
    if (!done) return Err(AppError{AppError::Kind::kPluginInitialisation, name, done.error().message});
  }
  // 10. A fixed web-view runtime folder is a Windows packaging matter; the
  // environment is left as the process received it.
  // 11. The configuration's own tray icon.
  if (const auto& definition = state->context.configuration.app_options.tray_icon_definition) {
    TrayIconBuilder tray = new_tray_icon_builder();
    tray.id = definition->id.value_or("main");
    if (state->context.tray_icon_image) tray.icon = *state->context.tray_icon_image;
    auto built = build_tray_icon(std::move(tray), handle);
    if (!built) return Err(std::move(built).error());
  }
  // 12. Every plug-in of the store, in order; only those not set up yet
  // (the builder's) run their one-time set-up now.
  const AppConfiguration& configuration = state->context.configuration;
  std::string failed;
  auto done = state->plugins.initialise_all(handle, [&](std::string_view name) {
    failed = std::string(name);
    return plugin_settings_for(configuration, name);
  });
  if (!done) return Err(AppError{AppError::Kind::kPluginInitialisation, failed, done.error().message});
  // 13.
  return app;
}

}  // namespace trellis::app
