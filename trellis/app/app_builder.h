#pragma once
// The description of an application before it is built: its command table,
// the plug-ins it starts with, its setup step and its per-run invoke key.
//
//   AppBuilder builder = new_app_builder();
//   builder.core_plugins = plugins::make_core_plugins();
//   set_command_table(builder, &dispatch_command);
//   add_builder_plugin(builder.plugin_list, plugins::make_notification_plugin());
//   set_setup_step(builder, &setup_shell);

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "trellis/app/command_request.h"
#include "trellis/app/plugin.h"
#include "trellis/base/result.h"

namespace trellis {
class ApplicationHandle;
}

namespace trellis::app {

// Answers whether it handled the request; a request it did not handle is
// answered by the platform with "Command <name> not found".
using CommandTable = std::function<bool(CommandRequest)>;

struct SetupError {
  std::string message;
};
using SetupStep = std::function<Result<void, SetupError>(ApplicationHandle&)>;

using PluginList = std::vector<std::unique_ptr<Plugin>>;

struct AppBuilder {
  CommandTable command_table;  // default: handles nothing
  PluginList plugin_list;      // default: empty
  // The platform's own, registered one by one in this order while the
  // application is assembled, before its tray icon and `plugin_list`.
  PluginList core_plugins;     // default: empty
  SetupStep setup_step;        // default: does nothing and succeeds
  std::string invoke_key;      // drawn by new_app_builder
};

// Panics when the random source fails while the invoke key is drawn.
AppBuilder new_app_builder();
void set_command_table(AppBuilder& builder, CommandTable table);
// Removes entries of the same name, then appends; true when one was removed.
bool add_builder_plugin(PluginList& list, std::unique_ptr<Plugin> plugin);
void set_setup_step(AppBuilder& builder, SetupStep step);

}  // namespace trellis::app
