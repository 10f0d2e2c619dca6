#pragma once
// The plug-ins trellis itself provides. The application hands the core set
// to its builder (`AppBuilder::core_plugins`), and adds notification
// (through its builder's list) and shell (from its setup step).

#include <memory>
#include <string_view>
#include <vector>

#include "trellis/app/plugin.h"

namespace trellis::plugins {

// The channel plug-in's name; its data fetch passes the gate ungranted.
inline constexpr std::string_view kChannelPluginName = "__TRELLIS_CHANNEL__";

// path, event, window, webview, app, resources, image, menu, tray, then the
// channel plug-in: the order of their registration.
std::vector<std::unique_ptr<app::Plugin>> make_core_plugins();
// Its page script replaces the page's Notification object.
std::unique_ptr<app::Plugin> make_notification_plugin();
// Its page script hands links opened in a new context to the plug-in.
std::unique_ptr<app::Plugin> make_shell_plugin();

}  // namespace trellis::plugins
