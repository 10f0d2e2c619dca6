#pragma once
// window: monitors, the pointer, the windows and their geometry and states,
// and the maximise toggle of the drag-region script.

#include <memory>
#include <string_view>

#include "trellis/app/plugin.h"
#include "trellis/app/plugin_host.h"
#include "trellis/base/result.h"
#include "trellis/plugins/command_plugin.h"

namespace trellis::plugins {

std::unique_ptr<app::Plugin> make_window_plugin();

// The window named by the call's `label` (`name` is the member), else the
// calling window.
Result<app::HostWindow, CommandError> target_window(CommandCall& call, std::string_view name = "label");
// What that window reports of itself.
Result<backend::WindowFacts, CommandError> target_window_facts(CommandCall& call);

}  // namespace trellis::plugins
