/*
 * Validates each plug-in's settings text with parse_json_text and stores its re-serialised compact
 * form by plug-in name, answering "null" for a name without an entry.
 */
#include "trellis/app/plugin_settings.h"

#include <utility>

#include "trellis/app/json_text.h"
#include "trellis/base/debug_form.h"

namespace trellis::app {

std::string debug_form(const PluginSettingsError& error) {
  return "PluginSettingsError { plugin: " + trellis::debug_form(error.plugin) +
         ", problem: " + trellis::debug_form(error.problem) + " }";
}

Result<void, PluginSettingsError> PluginSettings::set(std::string plugin, std::string_view json_text) {
  auto parsed = parse_json_text(json_text);
  if (!parsed) {
    const JsonTextError& error = parsed.error();
    // Any error kind other than kNotJson is reported as a duplicated key.
    std::string problem = error.kind == JsonTextError::Kind::kNotJson
                              ? "not JSON text"
                              : "key " + trellis::debug_form(error.key) + " is given twice";
    return Err(PluginSettingsError{std::move(plugin), std::move(problem)});
  }
  // insert_or_assign replaces an earlier entry for the same plug-in; a refused text returned above
  // left that entry as it was.
  texts_.insert_or_assign(std::move(plugin), parsed.value().dump());
  return {};
}

std::string_view PluginSettings::json_text(std::string_view plugin) const {
  const auto found = texts_.find(plugin);
  // The view points into the stored string, so it is valid only until that plug-in's settings are
  // set again.
  return found == texts_.end() ? std::string_view("null") : std::string_view(found->second);
}

}  // namespace trellis::app
