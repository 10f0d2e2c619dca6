/*
 * Checks TrayEventMaker, which turns raw tray inputs and timer ticks for icon "1" into three
 * results: a tray event, a request to open the menu, and an action for the hover timer. run_steps
 * feeds a script of Steps to a single maker, so each step sees the state the earlier ones left.
 * For each outcome it compares the event's debug form, the menu flag and the timer action. The
 * expected forms are built by line from the event kind, the position and the fixed icon rectangle
 * kRect.
 */
#include "trellis/app/tray_event_maker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trellis::app {
namespace {

using backend::MouseButton;
using backend::PhysicalPoint;
using backend::PhysicalRect;
using backend::TrayInput;
using Kind = TrayInput::Kind;
using Timer = TrayEventMaker::TimerAction;

// The icon rectangle passed with every input is 24 by 24 at x 800, so a point like (805, 5) is
// inside it and (-5, 40) is outside.
constexpr PhysicalRect kIcon{800, 0, 24, 24};

// One step: a raw input, or (kind empty) a timer tick with the pointer at `at`.
struct Step {
  std::optional<Kind> kind;
  PhysicalPoint at;
  MouseButton button = MouseButton::kLeft;
  // The outcome: the event's debug form ("" for none), the menu, the timer.
  std::string event;
  bool menu = false;
  // Defaults to kKeep, so a step expects the timer to be left as it is unless the step says
  // otherwise.
  Timer timer = Timer::kKeep;
};

constexpr const char* kRect =
    "rect: Rect { position: Physical(PhysicalPosition { x: 800, y: 0 }), size: Physical(PhysicalSize { width: 24, "
    "height: 24 }) }";

// Builds the expected debug form for icon "1" in this order: the kind, the position, kRect, then
// any button fields given in tail. For example, line("Move", "x: 805.0, y: 5.0").
std::string line(const char* kind, const char* position, const char* tail = "") {
  return std::string(kind) + " { id: TrayIconId(\"1\"), position: PhysicalPosition { " + position + " }, " + kRect +
         tail + " }";
}

void run_steps(const std::vector<Step>& steps, bool menu_on_left_click) {
  TrayEventMaker maker("1");
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    // A step without a kind is a tick, which passes only the pointer and the rectangle, not the
    // button.
    auto outcome = step.kind ? maker.on_input(TrayInput{*step.kind, step.button, step.at, kIcon}, menu_on_left_click)
                             : maker.on_timer_tick(step.at, kIcon);
    EXPECT_EQ(outcome.event ? debug_form(*outcome.event) : "", step.event);
    EXPECT_EQ(outcome.open_menu, step.menu);
    EXPECT_EQ(outcome.timer, step.timer);
  }
}

TEST(TrayEventMaker, HoverGivesEnterMovesAndOneLeaveWithTheLastPosition) {
  // The first motion gives Enter and no timer change. The second, at the same point, gives Move
  // and arms the timer, and a third at that point is dropped as a repeat. The Leave at the outside
  // tick carries the last recorded position (810.5, 6), not the tick's position, and stops the
  // timer.
  run_steps({
                {Kind::kMotion, {805, 5}, {}, line("Enter", "x: 805.0, y: 5.0")},
                {Kind::kMotion, {805, 5}, {}, line("Move", "x: 805.0, y: 5.0"), false, Timer::kArm},
                {Kind::kMotion, {805, 5}, {}, ""},  // a repeat of the recorded position
                {Kind::kMotion, {810.5, 6}, {}, line("Move", "x: 810.5, y: 6.0"), false, Timer::kArm},
                {std::nullopt, {812, 7}, {}, ""},  // still inside at the tick
                {std::nullopt, {-5, 40}, {}, line("Leave", "x: 810.5, y: 6.0"), false, Timer::kStop},
                {Kind::kMotion, {805, 5}, {}, line("Enter", "x: 805.0, y: 5.0")},  // entered afresh
            },
            false);
}

TEST(TrayEventMaker, ClicksForTheThreeButtonsAndTheMenuOnlyOnRightDown) {
  const char* down = ", button: Left, button_state: Down";
  // With menu_on_left_click false, only the right button going down asks for the menu; button-up
  // and double-click steps do not.
  run_steps({
                {Kind::kButtonDown, {801, 2}, MouseButton::kLeft, line("Click", "x: 801.0, y: 2.0", down)},
                {Kind::kButtonUp, {801, 2}, MouseButton::kLeft,
                 line("Click", "x: 801.0, y: 2.0", ", button: Left, button_state: Up")},
                {Kind::kButtonDown, {801, 2}, MouseButton::kRight,
                 line("Click", "x: 801.0, y: 2.0", ", button: Right, button_state: Down"), true},
                {Kind::kButtonUp, {801, 2}, MouseButton::kRight,
                 line("Click", "x: 801.0, y: 2.0", ", button: Right, button_state: Up")},
                {Kind::kButtonDown, {801, 2}, MouseButton::kMiddle,
                 line("Click", "x: 801.0, y: 2.0", ", button: Middle, button_state: Down")},
                {Kind::kDoubleClick, {801, 2}, MouseButton::kLeft,
                 line("DoubleClick", "x: 801.0, y: 2.0", ", button: Left")},
                {Kind::kDoubleClick, {801, 2}, MouseButton::kMiddle,
                 line("DoubleClick", "x: 801.0, y: 2.0", ", button: Middle")},
            },
            false);
}

TEST(TrayEventMaker, MenuOnLeftClickOpensOnLeftDownToo) {
  run_steps({{Kind::kButtonDown, {801, 2}, MouseButton::kLeft,
              line("Click", "x: 801.0, y: 2.0", ", button: Left, button_state: Down"), true},
             {Kind::kButtonUp, {801, 2}, MouseButton::kLeft,
              line("Click", "x: 801.0, y: 2.0", ", button: Left, button_state: Up")}},
            true);
}

TEST(TrayEventMaker, NoEventWhenThePointerOrTheRectangleCannotBeRead) {
  TrayEventMaker maker("1");
  // A missing pointer or a missing rectangle gives no event, and a missing rectangle gives no menu
  // either, even on a right button-down.
  EXPECT_FALSE(maker.on_input({Kind::kButtonDown, MouseButton::kRight, std::nullopt, kIcon}, false).event);
  auto no_rect = maker.on_input({Kind::kButtonDown, MouseButton::kRight, PhysicalPoint{1, 1}, std::nullopt}, false);
  EXPECT_FALSE(no_rect.event);
  EXPECT_FALSE(no_rect.open_menu);
  // Neither input counted as the first movement.
  auto first = maker.on_input({Kind::kMotion, MouseButton::kLeft, PhysicalPoint{801, 1}, kIcon}, false);
  ASSERT_TRUE(first.event);
  EXPECT_EQ(first.event->kind, TrayEvent::Kind::kEnter);
  // An unreadable pointer at a tick leaves the state as it was.
  EXPECT_FALSE(maker.on_timer_tick(std::nullopt, kIcon).event);
}

TEST(TrayEventDebugForm, NegativeAndFractionalValues) {
  TrayEvent event{.kind = TrayEvent::Kind::kMove, .id = "a\"b", .position = {-5, 0.25}, .rect = {-3, 7, 1, 2}};
  EXPECT_EQ(debug_form(event),
            "Move { id: TrayIconId(\"a\\\"b\"), position: PhysicalPosition { x: -5.0, y: 0.25 }, rect: Rect { "
            "position: Physical(PhysicalPosition { x: -3, y: 7 }), size: Physical(PhysicalSize { width: 1, height: 2 "
            "}) } }");
}

TEST(MenuIdDebugForm, QuotesAndEscapesTheId) {
  const std::pair<const char*, const char*> cases[] = {
      {"quit", "MenuId(\"quit\")"},
      {"", "MenuId(\"\")"},
      {"a\"b\\c\td\ne", "MenuId(\"a\\\"b\\\\c\\td\\ne\")"},
      {"it's 退出", "MenuId(\"it's 退出\")"},
  };
  for (const auto& [id, form] : cases) EXPECT_EQ(debug_form_of_menu_id(id), form) << id;
}

}  // namespace
}  // namespace trellis::app
