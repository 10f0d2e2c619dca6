/*
 * Answers every call with a "not found" rejection, and accepts plugin settings only when they
 * parse as null or as a JSON object.
 */
#include "trellis/plugins/named_plugin.h"

#include <nlohmann/json.hpp>

namespace trellis::plugins {

void NamedPlugin::handle_call(ApplicationHandle&, app::PluginCall call) {
  app::reject_command(std::move(call.responder), "Command " + call.command + " not found");
}

Result<void, app::PluginError> NamedPlugin::init(ApplicationHandle&, std::string_view settings_json) {
  // Parses without exceptions; malformed text yields a discarded value, which is reported as
  // unreadable JSON.
  auto settings = nlohmann::json::parse(settings_json, nullptr, false);
  if (settings.is_null() || settings.is_object()) return {};
  return Err(app::PluginError{"the settings of plugin " + std::string(name_) + " must be an object, not " +
                              std::string(settings.is_discarded() ? "unreadable JSON" : settings.type_name())});
}

}  // namespace trellis::plugins
