/*
 * Sets up an application builder with defaults and replaces its command table, setup step and
 * plug-ins.
 */
#include "trellis/app/app_builder.h"

#include <algorithm>
#include <utility>

#include "trellis/app/invoke_key.h"

namespace trellis::app {

AppBuilder new_app_builder() {
  AppBuilder builder;
  // The default table handles no request and returns false for each one.
  builder.command_table = [](CommandRequest) { return false; };
  // The default setup step does nothing and succeeds.
  builder.setup_step = [](ApplicationHandle&) -> Result<void, SetupError> { return {}; };
  builder.invoke_key = draw_invoke_key();
  return builder;
}

void set_command_table(AppBuilder& builder, CommandTable table) {
  builder.command_table = nullptr;  // the old table goes before the new one is stored
  builder.command_table = std::move(table);
}

bool add_builder_plugin(PluginList& list, std::unique_ptr<Plugin> plugin) {
  // Plug-ins match by name. The new one replaces any with the same name and goes to the end, and
  // the result says whether one was replaced.
  auto removed = std::erase_if(list, [&](const auto& entry) { return entry->name() == plugin->name(); });
  list.push_back(std::move(plugin));
  return removed > 0;
}

void set_setup_step(AppBuilder& builder, SetupStep step) {
  // As in set_command_table, the old step is released before the new one is stored.
  builder.setup_step = nullptr;
  builder.setup_step = std::move(step);
}

}  // namespace trellis::app
