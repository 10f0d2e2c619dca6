#pragma once
// The plug-ins trellis itself provides. The assembly registers the core set
// and the channel plug-in; the application adds notification (through its
// builder) and shell (from its setup step).

#include <memory>
#include <string_view>
#include <vector>

#include "trellis/app/plugin.h"

namespace trellis::plugins {

// The channel plug-in's name; its data fetch passes the gate ungranted.
inline constexpr std::string_view kChannelPluginName = "__TRELLIS_CHANNEL__";

// path, event, window, webview, app, resources, image, menu, tray: the order
// of their registration.
std::vector<std::unique_ptr<app::Plugin>> make_core_plugins();
std::unique_ptr<app::Plugin> make_channel_plugin();
// Its page script replaces the page's Notification object.
std::unique_ptr<app::Plugin> make_notification_plugin();
// Its page script hands links opened in a new context to the plug-in.
std::unique_ptr<app::Plugin> make_shell_plugin();

}  // namespace trellis::plugins
