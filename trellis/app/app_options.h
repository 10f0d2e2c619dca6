#pragma once
// The application's windows, security and page options.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "trellis/app/security_settings.h"
#include "trellis/app/window_config.h"

namespace trellis::app {

// A tray icon that the platform builds from the configuration by itself.
struct TrayIconDefinition {
  std::optional<std::string> id;
  std::filesystem::path icon_path;
};

struct AppOptions {
  std::vector<WindowConfig> window_definitions;
  SecuritySettings security_settings;
  std::optional<TrayIconDefinition> tray_icon_definition;
  // Pages get the platform's global script API object, and the plug-ins'
  // global API scripts run in them.
  bool global_api_enabled = false;
};

}  // namespace trellis::app
