/*
 * Runs a plug-in's one-time set_up before its init, and gives plug-in errors a debug form.
 */
#include "trellis/app/plugin.h"

#include "trellis/base/debug_form.h"

namespace trellis::app {

std::string debug_form(const PluginError& error) {
  return wrapped_debug_form("PluginError", trellis::debug_form(error.message));
}

Result<void, PluginError> Plugin::initialise(ApplicationHandle& app, std::string_view settings_json) {
  // set_up runs until it first succeeds, and a failure is retried on the next initialise; init
  // runs on every call.
  if (!set_up_done_) {
    auto done = set_up(app);
    if (!done) return done;
    set_up_done_ = true;
  }
  return init(app, settings_json);
}

}  // namespace trellis::app
