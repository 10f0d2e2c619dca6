/*
 * Carries out an icon event maker's outcome on the loop thread. It stops or arms the icon's leave
 * timer, posts the resulting event to the event loop, and opens the icon's menu when asked. On
 * each tick, the timer callback passes the cursor position and the icon's rectangle back to the
 * maker and applies the new outcome through this same function. Both the timer closure and the
 * posted closure hold only weak pointers, so they do nothing once the application or the tray is
 * gone.
 */
#include "trellis/app/tray_leave_timer.h"

#include <utility>

#include "trellis/app/app_state.h"
#include "trellis/app/application.h"

namespace trellis::app {
namespace {

void post_tray_event(const std::shared_ptr<AppState>& state, TrayEvent event) {
  // Weak, so an event still queued does not keep the application state alive.
  std::weak_ptr<AppState> weak = state;
  // A failed post drops the event: the loop has ended.
  (void)post_to_event_loop(*state, [weak, event = std::move(event)] {
    if (auto app = weak.lock()) {
      ApplicationHandle handle(app);
      dispatch_loop_event(handle, event);
    }
  });
}

}  // namespace

void stop_leave_timer(AppState& state, TrayRecord& tray) {
  if (tray.leave_timer && state.backend) state.backend->cancel_timer(*tray.leave_timer);
  // The timer is forgotten even when there is no backend to cancel it.
  tray.leave_timer.reset();
}

void apply_tray_outcome(const std::shared_ptr<AppState>& state, const std::shared_ptr<TrayRecord>& tray,
                        TrayEventMaker::Outcome outcome) {
  using Action = TrayEventMaker::TimerAction;
  // kArm also stops first, so arming replaces a running timer rather than adding a second one.
  if (outcome.timer != Action::kKeep) stop_leave_timer(*state, *tray);
  if (outcome.timer == Action::kArm) {
    std::weak_ptr<AppState> weak_state = state;
    std::weak_ptr<TrayRecord> weak_tray = tray;
    tray->leave_timer = state->backend->start_timer(kTrayLeaveCheckPeriod, [weak_state, weak_tray] {
      auto app = weak_state.lock();
      auto record = weak_tray.lock();
      // A tray without a peer has no icon rectangle to test the cursor against.
      if (!app || !record || !record->peer) return;
      run_guarded(*app, [&] {
        auto ticked = record->maker.on_timer_tick(app->backend->cursor_position(), record->peer->icon_rect());
        apply_tray_outcome(app, record, std::move(ticked));
      });
    });
  }
  if (!outcome.event) return;
  // The position is copied out before the event is moved into the post.
  backend::PhysicalPoint at = outcome.event->position;
  post_tray_event(state, std::move(*outcome.event));
  if (outcome.open_menu && tray->menu && tray->peer) tray->peer->popup_menu(at);
}

}  // namespace trellis::app
