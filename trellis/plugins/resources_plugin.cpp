#include "trellis/plugins/resources_plugin.h"

#include <nlohmann/json.hpp>

#include "trellis/app/plugin_host.h"
#include "trellis/plugins/command_plugin.h"

namespace trellis::plugins {

std::unique_ptr<app::Plugin> make_resources_plugin() {
  return std::make_unique<CommandPlugin>(
      "resources", std::nullopt,
      std::vector<std::pair<std::string_view, Command>>{
          {"close", [](CommandCall& c) -> CommandAnswer {
             auto rid = c.args.rid("rid");
             if (c.args.error()) return Err(*c.args.error());
             auto taken = app::resources_of(c.app).take(rid);
             if (!taken) return Err(command_error(taken.error().message));
             // The release happens here, on the loop thread, as the last
             // reference goes (a menu in use elsewhere lives on there).
             return Json(nullptr);
           }},
      });
}

}  // namespace trellis::plugins
