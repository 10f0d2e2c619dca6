/*
 * Collects one new window's init scripts in the header's order. The plug-in list is read at the
 * time of the call, so a plug-in registered later adds nothing to windows that already exist.
 */
#include "trellis/app/page_scripts.h"

#include "trellis/app/app_state.h"
#include "trellis/app/bridge_protocol.h"
#include "trellis/js/page_scripts.h"

namespace trellis::app {

std::vector<std::string> init_scripts_for_new_window(AppState& state) {
  std::vector<std::string> scripts;
  scripts.push_back(bridge_script_with_key(state.invoke_key));
  if (state.context.configuration.app_options.global_api_enabled) {
    scripts.emplace_back(js::kGlobalApiScript);
    scripts.emplace_back(js::kCoreApiScript);
  }
  for (std::string_view script : state.plugins.page_scripts()) scripts.emplace_back(script);
  if (state.context.plugin_api_scripts) {
    for (std::string_view script : *state.context.plugin_api_scripts) scripts.emplace_back(script);
  }
  return scripts;
}

}  // namespace trellis::app
