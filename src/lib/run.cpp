/*
 * Starts the application in a fixed order. The builder receives the core plug-ins, the command
 * table, the notification plug-in and the setup step. Next the context comes from its thread and
 * may be adjusted by a hook. The builder and the context then go to the assembly, whose failure
 * panics, and the event loop takes over.
 */
#include "src/lib/run.h"

#include <utility>

#include "src/lib/context_handover.h"
#include "src/lib/dispatch_command.h"
#include "src/lib/setup_shell.h"
#include "trellis/app/app_builder.h"
#include "trellis/app/application.h"
#include "trellis/base/panic.h"
#include "trellis/plugins/core_plugins.h"

namespace quillmoor {

void run(const RunHooks& hooks) {
  trellis::app::AppBuilder builder = trellis::app::new_app_builder();
  builder.core_plugins = trellis::plugins::make_core_plugins();
  trellis::app::set_command_table(builder, &dispatch_command);
  trellis::app::add_builder_plugin(builder.plugin_list, trellis::plugins::make_notification_plugin());
  trellis::app::set_setup_step(builder, &setup_shell);

  // When context_body is set, it replaces the product's thread body. A null pointer selects the
  // default one.
  trellis::app::AppContext context = hooks.context_body ? obtain_app_context(hooks.context_body) : obtain_app_context();
  if (hooks.adjust_context) hooks.adjust_context(context);

  auto app = trellis::app::build_application(std::move(builder), std::move(context));
  if (!app) {
    trellis::panic(std::string(trellis::app::kRunFailureMessage) + ": " + trellis::app::debug_form(app.error()));
  }
  trellis::app::run_event_loop(std::move(app).value());
}

}  // namespace quillmoor
