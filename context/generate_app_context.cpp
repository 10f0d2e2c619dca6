/*
 * Builds the application context in one pass. The configuration, asset provider, package
 * description, manifests, access table and command authority are made in turn. They are then moved
 * into a single AppContext, together with the borrowed constant icon pixels and the log,
 * notification and shell API scripts.
 */
#include "context/generate_app_context.h"

#include <memory>
#include <utility>

#include "context/access_table.h"
#include "context/app_configuration.h"
#include "context/asset_store.h"
#include "context/default_window_icon.h"
#include "context/manifests.h"
#include "context/package_description.h"
#include "trellis/acl/command_authority.h"
#include "trellis/js/plugin_api_scripts.h"

namespace quillmoor {

using trellis::app::AppContext;
using trellis::app::RgbaImage;

// The product's entry point runs the same construction over kContextTexts.
AppContext generate_app_context() { return generate_app_context(kContextTexts); }

// Straight-line construction in a fixed order; every piece is moved into the
// record, which is built directly in the caller's storage.
AppContext generate_app_context(const ContextTexts& texts) {
  // The configuration is built first, so a URL text that does not parse panics before the assets,
  // manifests or access table are made.
  auto configuration = build_app_configuration(texts);
  auto asset_provider = make_asset_provider();
  auto package_description = build_package_description(texts);
  auto manifests = build_manifest_map();
  auto access_table = build_resolved_access_table(manifests);
  // The table is resolved from the manifests before this call; afterwards both are moved-from and
  // are not read again.
  auto command_authority = trellis::acl::build_command_authority(std::move(manifests), std::move(access_table));
  return AppContext{
      .configuration = std::move(configuration),
      .package_description = std::move(package_description),
      .asset_provider = std::move(asset_provider),
      .default_window_icon =
          RgbaImage::borrow_constant<kDefaultWindowIconWidth, kDefaultWindowIconHeight>(kDefaultWindowIconPixels),
      .app_icon_bytes = std::nullopt,
      .tray_icon_image = std::nullopt,
      .command_authority = std::move(command_authority),
      .plugin_api_scripts = std::vector<std::string_view>{trellis::js::kLogApiScript,
                                                          trellis::js::kNotificationApiScript,
                                                          trellis::js::kShellApiScript},
  };
}

}  // namespace quillmoor
