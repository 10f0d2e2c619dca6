#pragma once
// The running application's shared state, for the core's own sources only:
// plug-ins reach it through plugin_host.h, listeners and the setup step
// through the public operations on an ApplicationHandle.
//
// Threads: the fields marked "loop thread" are touched only there; the
// others have their own lock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "trellis/acl/page_call_decision.h"
#include "trellis/app/app_builder.h"
#include "trellis/app/app_context.h"
#include "trellis/app/message_queue.h"
#include "trellis/app/plugin_store.h"
#include "trellis/app/resource_table.h"
#include "trellis/app/tray_event_maker.h"
#include "trellis/app/tray_icon.h"
#include "trellis/app/window_change_filter.h"
#include "trellis/app/windows.h"
#include "trellis/backend/backend.h"
#include "trellis/base/panic.h"

namespace trellis::app {

struct WindowRecord {
  backend::WindowId id = 0;
  std::string label;
  std::unique_ptr<backend::WindowPeer> peer;
  std::map<std::uint64_t, WindowListener> listeners;  // loop thread
  WindowChangeFilter changes;                          // loop thread
};

struct TrayRecord {
  std::string id;
  std::unique_ptr<backend::TrayPeer> peer;
  std::optional<Menu> menu;
  bool menu_on_left_click = true;
  // What the icon was built with, for a page that takes it over later.
  std::optional<RgbaImage> picture;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
  TrayEventMaker maker{id};                    // loop thread
  std::optional<backend::TimerId> leave_timer;  // loop thread
};

struct AppState {
  explicit AppState(AppContext context_in) : context(std::move(context_in)) {}

  AppContext context;
  std::string invoke_key;
  CommandTable command_table;
  std::mutex authority_lock;
  acl::LocalPageRules local_rules;
  PluginStore plugins;

  backend::Backend* backend = nullptr;  // owned by the Application
  std::thread::id loop_thread;
  std::unique_ptr<MessageQueue> queue;

  std::mutex windows_lock;
  std::vector<std::shared_ptr<WindowRecord>> windows;
  std::atomic<backend::WindowId> next_window_id{1};
  std::atomic<std::uint64_t> next_listener_id{1};

  std::mutex menu_store_lock;
  std::vector<std::weak_ptr<MenuRecord>> menu_store;

  std::mutex menu_listeners_lock;
  std::vector<MenuListener> menu_listeners;
  // The own id of a page-made item from the id its backend menu reports;
  // set by the menu plug-in, which gives page items ids of its own.
  std::function<std::optional<std::string>(std::string_view backend_id)> page_menu_item_id;
  std::mutex tray_listeners_lock;
  std::vector<TrayListener> app_tray_listeners;
  std::map<std::string, TrayListener, std::less<>> tray_listeners;
  std::mutex trays_lock;
  std::vector<TrayIconHandle> trays;
  // What pages were given; released at the exit clean-up.
  ResourceTable resources;

  // Loop thread.
  // The last caller address that parsed: a page calls from one address
  // again and again.
  std::string last_caller_text;
  std::optional<url::Url> last_caller;
  bool setup_run = false;
  std::optional<SetupStep> setup_step;
  bool exit_decided = false;
  bool loop_running = false;
  std::optional<Panic> held_panic;

  bool on_loop_thread() const { return std::this_thread::get_id() == loop_thread && loop_running; }
  std::shared_ptr<WindowRecord> window_by_id(backend::WindowId id);
};

// Queues `message` for the loop; false once the loop has ended.
bool post_to_event_loop(AppState& state, LoopMessage message);

}  // namespace trellis::app

namespace trellis::app {

// Runs one handler of the loop. A panic it raises is held (its report is
// already written) and the loop stops; nothing else runs after it. Any other
// exception is held the same way, as a fatal error reported here: none may
// reach the windowing system's C frames.
template <class F>
void run_guarded(AppState& state, F&& handler) {
  if (state.held_panic) return;
  try {
    handler();
  } catch (...) {
    state.held_panic.emplace(panic_from_current_exception("a handler of the event loop"));
    if (state.backend) state.backend->stop();
  }
}

// Decides the exit: the loop ends with status 0 once it is idle.
void request_exit(AppState& state);

}  // namespace trellis::app
