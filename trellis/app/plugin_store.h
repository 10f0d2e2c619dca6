#pragma once
// The application's plug-ins in registration order, behind one lock. A
// holder that panicked poisons the store: every later use panics with
// "poisoned plugin store" rather than trust a half-made change.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trellis/app/plugin.h"

namespace trellis::app {

class PluginStore {
 public:
  // Initialises `plugin` under the lock, then appends it, replacing one of
  // the same name. An initialisation error drops the plug-in.
  Result<void, PluginError> register_plugin(ApplicationHandle& app, std::unique_ptr<Plugin> plugin,
                                            std::string_view settings_json);
  // Appends without initialising (the builder's list at assembly).
  void adopt(std::unique_ptr<Plugin> plugin);
  // Initialises every plug-in in store order; `settings_for` gives each its
  // settings. Stops at the first error.
  template <class SettingsFor>
  Result<void, PluginError> initialise_all(ApplicationHandle& app, SettingsFor settings_for);

  std::shared_ptr<Plugin> find(std::string_view name);
  // The plug-ins registered now, in store order, to be called outside the
  // lock.
  std::vector<std::shared_ptr<Plugin>> all();
  std::vector<std::string> names();
  // The page scripts of the plug-ins registered now, in store order.
  std::vector<std::string_view> page_scripts();

 private:
  // Locks, panicking if an earlier holder panicked.
  std::unique_lock<std::mutex> hold();

  std::mutex lock_;
  bool poisoned_ = false;
  std::vector<std::shared_ptr<Plugin>> plugins_;

  // Marks the store poisoned unless dismissed (a panic unwinds past it).
  struct PoisonGuard {
    bool* poisoned;
    bool armed = true;
    ~PoisonGuard() {
      if (armed) *poisoned = true;
    }
  };
};

template <class SettingsFor>
Result<void, PluginError> PluginStore::initialise_all(ApplicationHandle& app, SettingsFor settings_for) {
  auto held = hold();
  PoisonGuard guard{&poisoned_};
  for (auto& plugin : plugins_) {
    auto done = plugin->initialise(app, settings_for(plugin->name()));
    if (!done) {
      guard.armed = false;
      return done;
    }
  }
  guard.armed = false;
  return {};
}

}  // namespace trellis::app
