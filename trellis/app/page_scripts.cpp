#include "trellis/app/page_scripts.h"

#include "trellis/app/app_state.h"
#include "trellis/app/bridge_protocol.h"
#include "trellis/app/command_reply.h"
#include "trellis/js/page_scripts.h"

namespace trellis::app {
namespace {

// The bridge with this run's key as a JSON string in place of the
// placeholder. Stands in for bridge_script_with_key until the bridge's
// implementation is in this tree.
std::string bridge_script_for(std::string_view invoke_key) {
  std::string script(js::kBridgeScript);
  std::string quoted = json_string(invoke_key);
  for (auto at = script.find(kInvokeKeyPlaceholder); at != std::string::npos;
       at = script.find(kInvokeKeyPlaceholder, at + quoted.size())) {
    script.replace(at, kInvokeKeyPlaceholder.size(), quoted);
  }
  return script;
}

}  // namespace

std::vector<std::string> init_scripts_for_new_window(AppState& state) {
  std::vector<std::string> scripts;
  scripts.push_back(bridge_script_for(state.invoke_key));
  if (state.context.configuration.app_options.global_api_enabled) {
    scripts.emplace_back(js::kGlobalApiScript);
  }
  for (std::string_view script : state.plugins.page_scripts()) scripts.emplace_back(script);
  if (state.context.plugin_api_scripts) {
    for (std::string_view script : *state.context.plugin_api_scripts) scripts.emplace_back(script);
  }
  return scripts;
}

}  // namespace trellis::app
