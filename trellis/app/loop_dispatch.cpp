// Posting to the loop, deciding the exit, and handing menu and tray events
// to their listeners.
#include <memory>
#include <utility>
#include <vector>

#include "trellis/app/app_state.h"
#include "trellis/app/application.h"
#include "trellis/base/loop_thread.h"
#include "trellis/base/start_routine.h"

namespace trellis::app {

bool post_to_event_loop(AppState& state, LoopMessage message) { return state.queue->post(std::move(message)); }

bool post_to_event_loop(const ApplicationHandle& app, std::function<void()> message) {
  return post_to_event_loop(app.state(), std::move(message));
}

void request_exit(AppState& state) {
  state.exit_decided = true;
  // Wakes the loop, which stops once it has drained what is queued.
  (void)post_to_event_loop(state, [] {});
}

void exit_application(const ApplicationHandle& app, int code) {
  std::weak_ptr<AppState> weak = app.shared_state();
  bool queued = post_to_event_loop(app.state(), [weak] {
    // Nothing keeps the application running: whatever the code, the loop
    // ends with status 0.
    if (auto state = weak.lock()) request_exit(*state);
  });
  if (!queued) exit_process(code);  // the loop has ended and cleaned up
}

void dispatch_loop_event(ApplicationHandle& app, const MenuSelection& selection) {
  assert_on_loop_thread();
  AppState& state = app.state();
  // The listeners run outside the list's lock, so that one may register
  // another without deadlock.
  std::vector<MenuListener> listeners;
  {
    std::lock_guard<std::mutex> hold(state.menu_listeners_lock);
    listeners = state.menu_listeners;
  }
  for (auto& listener : listeners) {
    MenuSelection copy = selection;
    listener(app, copy);
  }
  // Windows have no menu bars of their own yet, so no window menu listeners.
}

void dispatch_loop_event(ApplicationHandle& app, const TrayEvent& event) {
  assert_on_loop_thread();
  AppState& state = app.state();
  std::vector<TrayListener> listeners;
  {
    std::lock_guard<std::mutex> hold(state.tray_listeners_lock);
    listeners = state.app_tray_listeners;
    auto own = state.tray_listeners.find(event.id);
    if (own != state.tray_listeners.end()) listeners.push_back(own->second);
  }
  std::optional<TrayIconHandle> tray;
  {
    std::lock_guard<std::mutex> hold(state.trays_lock);
    for (const auto& icon : state.trays) {
      if (icon.id() == event.id) tray = icon;
    }
  }
  if (!tray) return;
  for (auto& listener : listeners) listener(*tray, event);
}

}  // namespace trellis::app
