/*
 * Builds the core plug-in set in a fixed registration order. One event hub is shared by the event,
 * menu and tray plug-ins, and one MenuServices by the menu and tray plug-ins. The notification and
 * shell plug-ins are plain NamedPlugins that carry only their page scripts.
 */
#include "trellis/plugins/core_plugins.h"

#include <optional>

#include "trellis/js/page_scripts.h"
#include "trellis/plugins/app_plugin.h"
#include "trellis/plugins/event_plugin.h"
#include "trellis/plugins/image_plugin.h"
#include "trellis/plugins/menu_plugin.h"
#include "trellis/plugins/named_plugin.h"
#include "trellis/plugins/path_plugin.h"
#include "trellis/plugins/resources_plugin.h"
#include "trellis/plugins/tray_plugin.h"
#include "trellis/plugins/webview_plugin.h"
#include "trellis/plugins/window_plugin.h"

namespace trellis::plugins {
namespace {

// Pages fetch what the application's channels queued for them; nothing
// queues channel data yet, so every fetch finds none.
class ChannelPlugin final : public NamedPlugin {
 public:
  ChannelPlugin() : NamedPlugin(kChannelPluginName, std::nullopt) {}
  void handle_call(ApplicationHandle& app, app::PluginCall call) override {
    // Commands other than fetch go to NamedPlugin; fetch is always rejected, because nothing
    // queues channel data.
    if (call.command != "fetch") return NamedPlugin::handle_call(app, std::move(call));
    app::reject_command(std::move(call.responder), "no channel data is queued for this page");
  }
};

}  // namespace

std::vector<std::unique_ptr<app::Plugin>> make_core_plugins() {
  // The hub is made first because the menu services and the tray plug-in take it.
  auto events = make_event_hub();
  auto menus = std::make_shared<MenuServices>(events);
  std::vector<std::unique_ptr<app::Plugin>> plugins;
  plugins.push_back(make_path_plugin());
  plugins.push_back(make_event_plugin(events));
  plugins.push_back(make_window_plugin());
  plugins.push_back(make_webview_plugin());
  plugins.push_back(make_app_plugin());
  plugins.push_back(make_resources_plugin());
  plugins.push_back(make_image_plugin());
  plugins.push_back(make_menu_plugin(menus));
  plugins.push_back(make_tray_plugin(menus, events));
  plugins.push_back(std::make_unique<ChannelPlugin>());
  return plugins;
}

std::unique_ptr<app::Plugin> make_notification_plugin() {
  return std::make_unique<NamedPlugin>("notification", js::kNotificationPageScript);
}

std::unique_ptr<app::Plugin> make_shell_plugin() {
  return std::make_unique<NamedPlugin>("shell", js::kShellPageScript);
}

}  // namespace trellis::plugins
