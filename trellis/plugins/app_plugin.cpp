/*
 * Builds the app plug-in as a CommandPlugin with three commands, each answering with a JSON
 * string: the display name and version from the application's package description, and
 * kTrellisVersion.
 */
#include "trellis/plugins/app_plugin.h"

#include <nlohmann/json.hpp>

#include "trellis/app/plugin_host.h"
#include "trellis/base/semver.h"
#include "trellis/plugins/command_plugin.h"

namespace trellis::plugins {

std::unique_ptr<app::Plugin> make_app_plugin() {
  return std::make_unique<CommandPlugin>(
      "app", std::nullopt,
      std::vector<std::pair<std::string_view, Command>>{
          {"name", [](CommandCall& c) -> CommandAnswer {
             return Json(app::context_of(c.app).package_description.display_name);
           }},
          {"version", [](CommandCall& c) -> CommandAnswer {
             // The version is answered as its display text.
             return Json(display_form(app::context_of(c.app).package_description.semantic_version));
           }},
          {"trellis_version", [](CommandCall&) -> CommandAnswer { return Json(std::string(kTrellisVersion)); }},
      });
}

}  // namespace trellis::plugins
