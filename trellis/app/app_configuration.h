#pragma once
// The application's configuration: names, windows, security, build and
// packaging settings and each plug-in's settings. Compiled in by the product
// and only read once built.

#include <optional>
#include <string>

#include "trellis/app/app_options.h"
#include "trellis/app/build_settings.h"
#include "trellis/app/bundle_settings.h"
#include "trellis/app/plugin_settings.h"

namespace trellis::app {

struct AppConfiguration {
  std::optional<std::string> product_name;
  std::optional<std::string> version_text;
  std::string app_identifier;
  AppOptions app_options;
  BuildSettings build_settings;
  BundleSettings bundle_settings;
  // A plug-in without an entry runs on defaults.
  PluginSettings plugin_settings;
};

}  // namespace trellis::app
