/*
 * Builds the application's configuration from the compiled-in texts. Four helpers each produce one
 * section: the main window, the security settings, the build settings and the bundle settings.
 * build_app_configuration copies the texts it keeps and places the sections into one record. Both
 * URL texts are parsed here, and a text that does not parse panics at kContextLocation, so no
 * configuration with an unparsed address is returned.
 */
#include "context/app_configuration.h"

#include <string>
#include <utility>

#include "context/context_location.h"
#include "trellis/base/panic.h"
#include "trellis/url/url.h"

namespace quillmoor {

using namespace trellis::app;

namespace {

// Window "main" shows the service's web application; only what differs from
// a window definition's defaults is set, except label and create, which are
// stated because the shell relies on them.
WindowConfig main_window_definition(const ContextTexts& texts) {
  WindowConfig window;
  window.label = "main";
  window.create = true;
  window.url = ExternalUrl{trellis::unwrap(trellis::url::parse_url_text(texts.main_window_url), kContextLocation)};
  window.title = std::string(texts.product_name);
  window.width = 1200.0;
  window.height = 760.0;
  window.min_width = 800.0;
  window.min_height = 600.0;
  window.drag_drop_enabled = false;
  window.hidden_title = true;
  window.browser_extensions_enabled = true;
  return window;
}

SecuritySettings security_settings() {
  SecuritySettings security;
  // kCapabilityId is the same constant build_quill_capability assigns, so the configuration and
  // the resolved access table name one capability.
  security.capability_refs.push_back(CapabilityReference{std::string(kCapabilityId)});
  return security;
}

BuildSettings build_settings(const ContextTexts& texts) {
  return BuildSettings{
      .dev_server_url = trellis::unwrap(trellis::url::parse_url_text(texts.dev_server_url), kContextLocation),
      .frontend_directory = std::filesystem::path(std::string(texts.frontend_directory)),
  };
}

BundleSettings bundle_settings() {
  BundleSettings bundle;
  bundle.icon_paths = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                       "icons/icon.ico"};
  bundle.webview_install_mode = DownloadBootstrapper{.silent = true};
  return bundle;
}

}  // namespace

AppConfiguration build_app_configuration(const ContextTexts& texts) {
  AppConfiguration configuration;
  // The texts are only views, so each one kept is copied into a std::string; the configuration
  // then outlives the caller's texts.
  configuration.product_name = std::string(texts.product_name);
  configuration.version_text = std::string(texts.version_text);
  configuration.app_identifier = std::string(texts.app_identifier);
  configuration.app_options.window_definitions.push_back(main_window_definition(texts));
  configuration.app_options.security_settings = security_settings();
  configuration.build_settings = build_settings(texts);
  configuration.bundle_settings = bundle_settings();
  configuration.app_options.global_api_enabled = true;
  return configuration;
}

}  // namespace quillmoor
