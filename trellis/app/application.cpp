/*
 * Tears down a built application in a fixed order and runs its event loop. drive_event_loop runs
 * the backend once, rethrows a panic that a handler held, and runs the exit clean-up only when an
 * exit was decided. run_event_loop repeats it until the outcome is ended, then leaves through
 * exit_process with the status.
 */
#include "trellis/app/application.h"

#include <utility>

#include "trellis/app/app_state.h"
#include "trellis/app/exit_cleanup.h"
#include "trellis/app/quit_signals.h"
#include "trellis/app/tray_leave_timer.h"
#include "trellis/base/start_routine.h"

namespace trellis::app {

Application::~Application() {
  // A moved-from Application has a null state and releases nothing.
  if (!state_) return;
  // Quit signals are re-routed only while the state still points at this object's backend.
  if (state_->backend == backend_.get()) route_quit_signals_to(nullptr);
  // Page resources hold native peers, which must go before the backend.
  state_->resources.clear();
  {
    std::lock_guard<std::mutex> hold(state_->trays_lock);
    for (auto& tray : state_->trays) {
      // The leave timer is stopped before the tray's native peer is released.
      stop_leave_timer(*state_, *tray.record());
      tray.record()->peer.reset();
    }
    state_->trays.clear();
  }
  {
    std::lock_guard<std::mutex> hold(state_->tray_listeners_lock);
    state_->tray_listeners.clear();
    state_->app_tray_listeners.clear();
  }
  {
    std::lock_guard<std::mutex> hold(state_->menu_listeners_lock);
    state_->menu_listeners.clear();
  }
  {
    std::lock_guard<std::mutex> hold(state_->windows_lock);
    state_->windows.clear();
  }
  {
    std::lock_guard<std::mutex> hold(state_->menu_store_lock);
    for (auto& weak : state_->menu_store) {
      // Menus are held weakly, so only those still alive have their peer released.
      if (auto menu = weak.lock()) menu->peer.reset();
    }
    state_->menu_store.clear();
  }
  state_->queue->close();
  state_->backend = nullptr;
  host_.reset();
}

LoopOutcome drive_event_loop(Application& app) {
  AppState& state = *app.state_;
  state.loop_running = true;
  app.backend_->run(*app.host_);
  state.loop_running = false;
  // A held panic skips the exit clean-up and leaves through resume_panic.
  if (state.held_panic) {
    state.queue->close();
    Panic held = std::move(*state.held_panic);
    state.held_panic.reset();
    resume_panic(std::move(held));
  }
  // The backend returned with no exit decided, so the outcome is not ended and the caller may run
  // it again.
  if (!state.exit_decided) return {};
  state.queue->close();
  // The exit event reaches no handler: plug-ins keep no exit hooks.
  run_exit_cleanup(state);
  return {true, 0};
}

void run_event_loop(Application app) {
  for (;;) {
    LoopOutcome outcome = drive_event_loop(app);
    // Only an ended outcome leaves; otherwise the backend runs again.
    if (outcome.ended) exit_process(outcome.status);
  }
}

}  // namespace trellis::app
