#pragma once
// A plug-in whose page commands are not built yet: it has its name, its page
// script and its settings check, and answers every admitted call with
// "Command <command> not found", so that no page waits.

#include <optional>
#include <string>
#include <string_view>

#include "trellis/app/plugin.h"

namespace trellis::plugins {

class NamedPlugin : public app::Plugin {
 public:
  NamedPlugin(std::string_view name, std::optional<std::string_view> page_script)
      : name_(name), page_script_(page_script) {}

  std::string_view name() const override { return name_; }
  std::optional<std::string_view> page_script() const override { return page_script_; }
  void handle_call(ApplicationHandle& app, app::PluginCall call) override;

 protected:
  Result<void, app::PluginError> set_up(ApplicationHandle&) override { return {}; }
  // Settings are null (none configured) or an object.
  Result<void, app::PluginError> init(ApplicationHandle& app, std::string_view settings_json) override;

 private:
  std::string_view name_;
  std::optional<std::string_view> page_script_;
};

}  // namespace trellis::plugins
