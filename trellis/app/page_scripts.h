#pragma once
// The scripts that a new window's pages run before their own, in order: the
// bridge with the invoke key, the global API bundle when the application
// enables it, the page scripts of the plug-ins registered at this moment,
// then the context's plug-in API scripts.

#include <string>
#include <vector>

namespace trellis::app {

struct AppState;

std::vector<std::string> init_scripts_for_new_window(AppState& state);

}  // namespace trellis::app
