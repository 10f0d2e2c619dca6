#pragma once
// Each plug-in's settings, by plug-in name: one JSON value a plug-in, kept
// as compact JSON text so that the configuration needs no JSON library.
//
//   PluginSettings settings;
//   auto set = settings.set("shell", R"({"open": true})");
//   settings.json_text("shell");  // {"open":true}
//   settings.json_text("tray");   // null

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "trellis/base/result.h"

namespace trellis::app {

// Settings text that is not one JSON value, or has an object with a key
// given twice.
struct PluginSettingsError {
  std::string plugin;
  std::string problem;
  friend bool operator==(const PluginSettingsError&, const PluginSettingsError&) = default;
};
std::string debug_form(const PluginSettingsError& error);

class PluginSettings {
 public:
  // Sets `plugin`'s settings, replacing any it had. Refused text changes
  // nothing.
  [[nodiscard]] Result<void, PluginSettingsError> set(std::string plugin, std::string_view json_text);

  // `plugin`'s settings as compact JSON text; "null" for a plug-in without
  // an entry.
  std::string_view json_text(std::string_view plugin) const;

  bool empty() const { return texts_.empty(); }

 private:
  std::map<std::string, std::string, std::less<>> texts_;
};

}  // namespace trellis::app
