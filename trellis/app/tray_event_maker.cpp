/*
 * Implements the tray input state machine: entered_ marks that Enter was sent, recorded_ holds the
 * last position a Move reported, and last_rect_ holds the icon's latest rectangle. A Move asks the
 * caller to arm the leave timer. A tick that finds the pointer outside last_rect_ emits Leave,
 * asks for the timer to stop and clears both entered_ and recorded_, so the next movement starts
 * with Enter again.
 */
#include "trellis/app/tray_event_maker.h"

namespace trellis::app {

bool rect_contains(const backend::PhysicalRect& rect, const backend::PhysicalPoint& point) {
  // Half-open: the left and top edges count as inside, the right and bottom ones do not. For
  // example, x 10 with width 5 covers 10 up to but not including 15. The far edges are computed in
  // double.
  return point.x >= rect.x && point.y >= rect.y && point.x < double(rect.x) + rect.width &&
         point.y < double(rect.y) + rect.height;
}

TrayEventMaker::Outcome TrayEventMaker::on_input(const backend::TrayInput& input, bool menu_on_left_click) {
  Outcome outcome;
  if (!input.pointer || !input.icon_rect) return outcome;
  last_rect_ = *input.icon_rect;
  TrayEvent event{.id = tray_id_, .position = *input.pointer, .rect = *input.icon_rect};
  using Kind = backend::TrayInput::Kind;
  switch (input.kind) {
    case Kind::kButtonDown:
    case Kind::kButtonUp:
      event.kind = TrayEvent::Kind::kClick;
      event.button = input.button;
      event.button_state = input.kind == Kind::kButtonDown ? TrayButtonState::kDown : TrayButtonState::kUp;
      // Only a press opens the menu: a right press always does, a left press only when
      // menu_on_left_click is set, and a release never does.
      outcome.open_menu = input.kind == Kind::kButtonDown &&
                          (input.button == backend::MouseButton::kRight ||
                           (input.button == backend::MouseButton::kLeft && menu_on_left_click));
      break;
    case Kind::kDoubleClick:
      event.kind = TrayEvent::Kind::kDoubleClick;
      event.button = input.button;
      break;
    case Kind::kMotion:
      if (!entered_) {
        // The first movement only sends Enter: it records no position and does not arm the timer,
        // so a Leave can only follow a later Move.
        entered_ = true;
        event.kind = TrayEvent::Kind::kEnter;
        break;
      }
      // Motion to the position already recorded gives no event and leaves the timer as it is.
      if (recorded_ == input.pointer) return outcome;
      recorded_ = input.pointer;
      event.kind = TrayEvent::Kind::kMove;
      outcome.timer = TimerAction::kArm;
      break;
  }
  outcome.event = std::move(event);
  return outcome;
}

TrayEventMaker::Outcome TrayEventMaker::on_timer_tick(std::optional<backend::PhysicalPoint> pointer,
                                                      std::optional<backend::PhysicalRect> icon_rect) {
  Outcome outcome;
  if (icon_rect) last_rect_ = *icon_rect;
  // An unreadable pointer counts as still inside: the next tick looks again.
  if (!pointer || rect_contains(last_rect_, *pointer)) return outcome;
  outcome.timer = TimerAction::kStop;
  entered_ = false;
  // The Leave carries where the pointer was last seen over the icon.
  backend::PhysicalPoint last = recorded_.value_or(*pointer);
  recorded_.reset();
  outcome.event = TrayEvent{.kind = TrayEvent::Kind::kLeave, .id = tray_id_, .position = last, .rect = last_rect_};
  return outcome;
}

}  // namespace trellis::app
