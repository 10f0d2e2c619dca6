/*
 * Keeps the plug-ins as shared pointers in a vector, and every public method goes through hold(),
 * which locks and refuses a poisoned store. Where plug-in code runs under the lock, a PoisonGuard
 * is armed around the call and disarmed once it returns. So only an exception unwinding out of
 * initialise leaves the store poisoned.
 */
#include "trellis/app/plugin_store.h"

#include <algorithm>
#include <utility>

#include "trellis/base/panic.h"

namespace trellis::app {

std::unique_lock<std::mutex> PluginStore::hold() {
  std::unique_lock<std::mutex> held(lock_);
  if (poisoned_) panic("poisoned plugin store");
  return held;
}

Result<void, PluginError> PluginStore::register_plugin(ApplicationHandle& app, std::unique_ptr<Plugin> plugin,
                                                       std::string_view settings_json) {
  auto held = hold();
  // The guard is declared after the lock, so if initialise throws, it marks the store poisoned
  // before the lock is released.
  PoisonGuard guard{&poisoned_};
  auto done = plugin->initialise(app, settings_json);
  guard.armed = false;
  // A plug-in that failed to initialise is destroyed with its unique_ptr, and the store is
  // unchanged.
  if (!done) return done;
  std::shared_ptr<Plugin> entry(std::move(plugin));
  auto same = std::find_if(plugins_.begin(), plugins_.end(),
                           [&](const auto& existing) { return existing->name() == entry->name(); });
  if (same != plugins_.end()) {
    *same = std::move(entry);
  } else {
    plugins_.push_back(std::move(entry));
  }
  return {};
}

void PluginStore::adopt(std::unique_ptr<Plugin> plugin) {
  auto held = hold();
  plugins_.push_back(std::shared_ptr<Plugin>(std::move(plugin)));
}

std::shared_ptr<Plugin> PluginStore::find(std::string_view name) {
  auto held = hold();
  for (const auto& plugin : plugins_) {
    if (plugin->name() == name) return plugin;
  }
  return nullptr;
}

std::vector<std::shared_ptr<Plugin>> PluginStore::all() {
  auto held = hold();
  return plugins_;
}

std::vector<std::string> PluginStore::names() {
  auto held = hold();
  std::vector<std::string> names;
  for (const auto& plugin : plugins_) names.emplace_back(plugin->name());
  return names;
}

std::vector<std::string_view> PluginStore::page_scripts() {
  auto held = hold();
  std::vector<std::string_view> scripts;
  for (const auto& plugin : plugins_) {
    if (auto script = plugin->page_script()) scripts.push_back(*script);
  }
  return scripts;
}

}  // namespace trellis::app
