#include "trellis/plugins/core_plugins.h"

#include <array>
#include <optional>

#include "trellis/js/page_scripts.h"
#include "trellis/plugins/named_plugin.h"

namespace trellis::plugins {
namespace {

struct CorePluginEntry {
  std::string_view name;
  const std::string_view* page_script;  // into trellis::js; null for none
};

const std::array<CorePluginEntry, 9> kCorePlugins{{
    {"path", &js::kPathPageScript},
    {"event", nullptr},
    {"window", &js::kWindowPageScript},
    {"webview", nullptr},
    {"app", nullptr},
    {"resources", nullptr},
    {"image", nullptr},
    {"menu", nullptr},
    {"tray", nullptr},
}};

// Pages fetch what the application's channels queued for them; nothing
// queues channel data yet, so every fetch finds none.
class ChannelPlugin final : public NamedPlugin {
 public:
  ChannelPlugin() : NamedPlugin(kChannelPluginName, std::nullopt) {}
  void handle_call(ApplicationHandle& app, app::PluginCall call) override {
    if (call.command != "fetch") return NamedPlugin::handle_call(app, std::move(call));
    app::reject_command(std::move(call.responder), "no channel data is queued for this page");
  }
};

}  // namespace

std::vector<std::unique_ptr<app::Plugin>> make_core_plugins() {
  std::vector<std::unique_ptr<app::Plugin>> plugins;
  for (const auto& entry : kCorePlugins) {
    std::optional<std::string_view> script;
    if (entry.page_script) script = *entry.page_script;
    plugins.push_back(std::make_unique<NamedPlugin>(entry.name, script));
  }
  return plugins;
}

std::unique_ptr<app::Plugin> make_channel_plugin() { return std::make_unique<ChannelPlugin>(); }

std::unique_ptr<app::Plugin> make_notification_plugin() {
  return std::make_unique<NamedPlugin>("notification", js::kNotificationPageScript);
}

std::unique_ptr<app::Plugin> make_shell_plugin() {
  return std::make_unique<NamedPlugin>("shell", js::kShellPageScript);
}

}  // namespace trellis::plugins
