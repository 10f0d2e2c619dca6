#pragma once
// The one record that describes an application to trellis: its
// configuration, package description, static files, icons, the authority
// over its pages' plug-in commands and the plug-ins' global API scripts.
// Built once at start-up and moved, never copied, into the application.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "trellis/acl/command_authority.h"
#include "trellis/app/app_configuration.h"
#include "trellis/app/package_description.h"
#include "trellis/app/rgba_image.h"
#include "trellis/assets/asset_provider.h"

namespace trellis::app {

struct AppContext {
  AppConfiguration configuration;
  PackageDescription package_description;
  std::unique_ptr<assets::AssetProvider> asset_provider;
  // The icon of every window that has none of its own.
  std::optional<RgbaImage> default_window_icon;
  // An encoded icon file for the application as a whole.
  std::optional<std::vector<std::uint8_t>> app_icon_bytes;
  // The picture of the tray icon that the configuration declares.
  std::optional<RgbaImage> tray_icon_image;
  acl::CommandAuthority command_authority;
  // Scripts added to every page after the plug-ins' own, in this order.
  std::optional<std::vector<std::string_view>> plugin_api_scripts;
};

}  // namespace trellis::app
