#pragma once
// Turns one tray icon's raw mouse input into tray events: clicks and double
// clicks for the three buttons, Enter on the first movement, Move on each
// later movement to a new position, and Leave with the last recorded
// position when a timer tick after a movement finds the pointer outside the
// icon. Pure state: the caller runs the timer and opens the menu.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "trellis/app/loop_events.h"
#include "trellis/backend/backend.h"

namespace trellis::app {

// The period of the timer that looks for the pointer's leaving.
inline constexpr std::chrono::milliseconds kTrayLeaveCheckPeriod{15};

class TrayEventMaker {
 public:
  enum class TimerAction : std::uint8_t { kKeep, kArm, kStop };
  struct Outcome {
    std::optional<TrayEvent> event;
    bool open_menu = false;  // at event->position
    TimerAction timer = TimerAction::kKeep;
  };

  explicit TrayEventMaker(std::string tray_id) : tray_id_(std::move(tray_id)) {}

  // No event when the pointer or the icon's rectangle could not be read.
  Outcome on_input(const backend::TrayInput& input, bool menu_on_left_click);
  Outcome on_timer_tick(std::optional<backend::PhysicalPoint> pointer,
                        std::optional<backend::PhysicalRect> icon_rect);

 private:
  std::string tray_id_;
  bool entered_ = false;
  std::optional<backend::PhysicalPoint> recorded_;
  backend::PhysicalRect last_rect_;
};

bool rect_contains(const backend::PhysicalRect& rect, const backend::PhysicalPoint& point);

}  // namespace trellis::app
