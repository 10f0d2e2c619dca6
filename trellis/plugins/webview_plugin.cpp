/*
 * Answers pages' questions about web views. Each window carries one web view under its own label,
 * so the web view list is built from the window list, and position and size come from the window
 * facts that the window plugin's target_window_facts reads. The inspector toggle goes to the
 * target window's peer.
 */
#include "trellis/plugins/webview_plugin.h"

#include <nlohmann/json.hpp>

#include "trellis/app/plugin_host.h"
#include "trellis/plugins/geometry_json.h"
#include "trellis/plugins/window_plugin.h"

namespace trellis::plugins {
// Each window holds one web view under its own label.
std::unique_ptr<app::Plugin> make_webview_plugin() {
  // The webview plugin ships no page script.
  return std::make_unique<CommandPlugin>(
      "webview", std::nullopt,
      std::vector<std::pair<std::string_view, Command>>{
          {"get_all_webviews", [](CommandCall& c) -> CommandAnswer {
             Json list = Json::array();
             for (const auto& window : app::windows_of(c.app)) {
               // The web view and its window share a label, so both fields carry the same text.
               list.push_back({{"label", window.label}, {"window_label", window.label}});
             }
             return list;
           }},
          {"webview_position", [](CommandCall& c) -> CommandAnswer {
             auto facts = target_window_facts(c);
             if (!facts) return Err(facts.error());
             const auto& f = facts.value();
             // The web view's offset is passed with the window's scale factor, the same way the
             // window's own positions are.
             return position_json(f.webview.x, f.webview.y, f.scale_factor);
           }},
          {"webview_size", [](CommandCall& c) -> CommandAnswer {
             auto facts = target_window_facts(c);
             if (!facts) return Err(facts.error());
             const auto& f = facts.value();
             return size_json(f.webview.width, f.webview.height, f.scale_factor);
           }},
          {"internal_toggle_devtools", [](CommandCall& c) -> CommandAnswer {
             auto window = target_window(c);
             if (!window) return Err(window.error());
             auto done = window.value().peer->toggle_devtools();
             // The backend's reason is kept after the prefix, so the page sees why the inspector
             // failed.
             if (!done) return Err(command_error("the inspector is not available: " + done.error().message));
             return Json(nullptr);
           }},
      });
}

}  // namespace trellis::plugins
