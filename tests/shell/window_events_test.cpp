// Window events on the headless backend: what the system reports of a
// window reaches the window's native listeners and the pages that listen to
// it, once per change, and the window queries agree with it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "page_fixture.h"
#include "trellis/app/window_config.h"
#include "trellis/app/windows.h"

namespace quillmoor::testing_support {
namespace {

using trellis::app::Theme;
using trellis::app::WindowEvent;
using trellis::backend::PhysicalPosition;
using trellis::backend::PhysicalSize;
using trellis::backend::WindowChange;
using trellis::backend::WindowFocusChanged;
using trellis::backend::WindowMoved;
using trellis::backend::WindowResized;
using trellis::backend::WindowScaleFactorChanged;
using trellis::backend::WindowThemeChanged;

// Checks that window changes injected into the headless backend reach native listeners and page
// listeners, and that the window queries report them. A native listener turns each WindowEvent
// into a short text line. The page of window "main" registers one handler per page event name
// through plugin:event|listen. Events delivered to those handlers are read back from the scripts
// evaluated after a recorded count. Reports that change nothing or repeat a change must raise
// nothing, changes without a listener must still update the query answers, and each listener hears
// only the window it targets. The order of kPageEvents fixes which handler number each event name
// gets.
const std::vector<std::string> kPageEvents = {"trellis://resize", "trellis://move",         "trellis://focus",
                                              "trellis://blur",   "trellis://scale-change", "trellis://theme-changed",
                                              "trellis://close-requested"};

// Formats a size as width x height, so {800, 600} becomes "800x600".
std::string size_form(PhysicalSize size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

// A line for each event a native listener hears.
std::string form(const WindowEvent& event) {
  // Checks each alternative in turn; any alternative not matched above is reported as "destroyed".
  if (const auto* e = std::get_if<WindowResized>(&event)) return "resized " + size_form(e->size);
  if (const auto* e = std::get_if<WindowMoved>(&event)) {
    return "moved " + std::to_string(e->position.x) + "," + std::to_string(e->position.y);
  }
  if (const auto* e = std::get_if<WindowFocusChanged>(&event)) return e->focused ? "focused" : "unfocused";
  if (const auto* e = std::get_if<WindowScaleFactorChanged>(&event)) {
    // nlohmann dumps a double with its fraction, so a scale of 2 reads "2.0" and 1.5 reads "1.5".
    return "scale " + json(e->scale_factor).dump() + " " + size_form(e->size);
  }
  if (const auto* e = std::get_if<WindowThemeChanged>(&event)) return e->theme == Theme::kDark ? "dark" : "light";
  if (std::holds_alternative<trellis::app::WindowCloseRequest>(event)) return "close";
  return "destroyed";
}

// What the native listener of one window has heard, one line per event.
std::shared_ptr<std::vector<std::string>> listen_natively(PluginPage& page, const std::string& label) {
  // Shared with the listener's closure, which keeps the list alive after this function returns.
  auto heard = std::make_shared<std::vector<std::string>>();
  auto window = trellis::app::find_window_by_label(page.handle(), label);
  // EXPECT rather than ASSERT, since the function returns a value; when the window is missing, the
  // list stays empty and no listener is registered.
  EXPECT_TRUE(window) << label;
  if (window) {
    trellis::app::add_window_event_listener(*window, [heard](const WindowEvent& event) {
      heard->push_back(form(event));
    });
  }
  page.drive();  // the registration is posted to the loop
  return heard;
}

// The page of window "main" listens to every window event of window
// `label`, each event with its own handler from `first_handler` on.
void listen_in_page(PluginPage& page, const std::string& label, unsigned first_handler = 100) {
  // Handlers are numbered in kPageEvents order: starting from 100, resize gets 100 and
  // close-requested gets 106.
  unsigned handler = first_handler;
  for (const std::string& name : kPageEvents) {
    json arguments{{"event", name}, {"target", {{"kind", "Window"}, {"label", label}}}, {"handler", handler++}};
    page.ok("plugin:event|listen", arguments.dump());
  }
  page.drive();  // the hub's window listener
}

// The events delivered since `from` to the handlers from `first_handler` on.
std::vector<std::string> names_for(const PluginPage& page, std::size_t from, unsigned first_handler) {
  std::vector<std::string> names;
  for (const json& message : deliveries(page, from)) {
    // Keeps only messages whose handler falls in [first_handler, first_handler + 7), the range
    // listen_in_page gave, for example 200..206 for the side window.
    const unsigned handler = message["handler"];
    if (handler >= first_handler && handler < first_handler + kPageEvents.size()) names.push_back(message["event"]);
  }
  return names;
}

std::size_t script_count(const PluginPage& page, const std::string& label = "main") {
  // The count is the index passed to deliveries, so only scripts evaluated after it are examined.
  return page.backend->window(label)->evaluated_scripts.size();
}

json size_value(unsigned width, unsigned height, double scale) {
  // Logical values are the physical ones divided by the scale in double, so 1600 x 1200 at scale 2
  // gives 800 x 600 logical.
  return {{"physical", {{"width", width}, {"height", height}}},
          {"logical", {{"width", width / scale}, {"height", height / scale}}},
          {"scale_factor", scale}};
}

json position_value(int x, int y, double scale) {
  // Positions split the same way: (-40, 25) at scale 1 stays (-40, 25) logically.
  return {{"physical", {{"x", x}, {"y", y}}},
          {"logical", {{"x", x / scale}, {"y", y / scale}}},
          {"scale_factor", scale}};
}

// One change to inject and what each observer should then see: the native line, the page event
// name and its payload, and a window query with its expected answer.
struct EventCase {
  const char* name;
  WindowChange change;
  std::string native;  // what the native listener hears
  std::string page_event;
  json payload;
  std::string query;  // a window command whose answer follows the change
  json answer;
};

TEST(WindowEvents, EachChangeReachesNativeAndPageListenersAndTheQueriesAgree) {
  PluginPage page;
  auto heard = listen_natively(page, "main");
  listen_in_page(page, "main");
  // In order: each case starts from the state the previous one left.
  const EventCase cases[] = {
      {"resize", WindowResized{{800, 600}}, "resized 800x600", "trellis://resize", size_value(800, 600, 1),
       "inner_size", size_value(800, 600, 1)},
      {"move off the screen's corner", WindowMoved{{-40, 25}}, "moved -40,25", "trellis://move",
       position_value(-40, 25, 1), "outer_position", position_value(-40, 25, 1)},
      {"the client area moves along", WindowMoved{{10, 10}}, "moved 10,10", "trellis://move", position_value(10, 10, 1),
       "inner_position", position_value(10, 40, 1)},
      {"focus lost", WindowFocusChanged{false}, "unfocused", "trellis://blur", nullptr, "is_focused", false},
      {"focus gained", WindowFocusChanged{true}, "focused", "trellis://focus", nullptr, "is_focused", true},
      {"dark theme", WindowThemeChanged{Theme::kDark}, "dark", "trellis://theme-changed", "dark", "theme", "dark"},
      {"light theme", WindowThemeChanged{Theme::kLight}, "light", "trellis://theme-changed", "light", "theme", "light"},
      {"scale", WindowScaleFactorChanged{2, {1600, 1200}}, "scale 2.0 1600x1200", "trellis://scale-change",
       {{"scale_factor", 2.0}, {"size", size_value(1600, 1200, 2)}}, "inner_size", size_value(1600, 1200, 2)},
      {"resize at the new scale", WindowResized{{1000, 500}}, "resized 1000x500", "trellis://resize",
       size_value(1000, 500, 2), "outer_size", size_value(1000, 530, 2)},
  };
  // The expected answers put the client area 30 physical pixels below the outer top: outer (10,
  // 10) gives inner (10, 40), and an inner 1000 x 500 gives an outer 1000 x 530.
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
      // Only the lines added after this size belong to the current case.
      const std::size_t heard_before = heard->size();
    const std::size_t scripts_before = script_count(page);
    page.backend->inject_window_change("main", test_case.change);
    page.drive();
    // Exactly one native line per change, never a copy.
    EXPECT_EQ(std::vector<std::string>(heard->begin() + heard_before, heard->end()),
              std::vector<std::string>{test_case.native});
    const auto delivered = deliveries(page, scripts_before);
    // Handlers for all seven events are registered, yet a change must reach only the one whose
    // name matches.
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0]["event"], test_case.page_event);
    EXPECT_EQ(delivered[0]["payload"], test_case.payload);
    // The query runs after the drive, so its answer shows the state the change left.
    EXPECT_EQ(page.ok("plugin:window|" + test_case.query), test_case.answer);
  }
  // None of the changes may minimise the window.
  EXPECT_FALSE(page.main_window().minimised);
}

// Reports that restate how the window was made must raise nothing, and a change reported twice
// raises its event once.
TEST(WindowEvents, AReportThatChangesNothingRaisesNoEvent) {
  PluginPage page;
  auto heard = listen_natively(page, "main");
  listen_in_page(page, "main");
  const std::size_t scripts_before = script_count(page);
  // How the window was made: 1200 x 760 at (100, 100), focused, light, unscaled.
  for (const WindowChange& as_made :
       {WindowChange{WindowResized{{1200, 760}}}, WindowChange{WindowMoved{{100, 100}}},
        WindowChange{WindowFocusChanged{true}}, WindowChange{WindowScaleFactorChanged{1, {1200, 760}}},
        WindowChange{WindowThemeChanged{Theme::kLight}}}) {
    page.backend->inject_window_change("main", as_made);
  }
  // One drive after all five reports, and both listener lists must still be empty.
  page.drive();
  EXPECT_EQ(*heard, std::vector<std::string>{});
  EXPECT_EQ(deliveries(page, scripts_before), std::vector<json>{});

  // A change reported twice, as GTK repeats its configure events, is one event.
  const WindowChange twice[] = {WindowResized{{700, 500}}, WindowMoved{{5, 5}}, WindowFocusChanged{false},
                                WindowThemeChanged{Theme::kDark}, WindowScaleFactorChanged{1.5, {1050, 750}},
                                // The scale change told of this size already.
                                WindowResized{{1050, 750}}};
  // Six changes sent twice each give five events, because the last resize repeats the size the
  // scale change already carried.
  for (const WindowChange& change : twice) {
    page.backend->inject_window_change("main", change);
    page.backend->inject_window_change("main", change);
  }
  page.drive();
  EXPECT_EQ(*heard, (std::vector<std::string>{"resized 700x500", "moved 5,5", "unfocused", "dark",
                                              "scale 1.5 1050x750"}));
  std::vector<std::string> names;
  for (const json& message : deliveries(page, scripts_before)) names.push_back(message["event"]);
  EXPECT_EQ(names, (std::vector<std::string>{"trellis://resize", "trellis://move", "trellis://blur",
                                             "trellis://theme-changed", "trellis://scale-change"}));
}

// With no listener registered, changes evaluate no scripts and print nothing, yet the queries
// report the new size, focus and theme.
TEST(WindowEvents, WithoutAListeningPageAChangeOnlyMovesTheFacts) {
  PluginPage page;
  const std::size_t scripts_before = script_count(page);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  page.backend->inject_window_change("main", WindowResized{{640, 480}});
  page.backend->inject_window_change("main", WindowFocusChanged{false});
  page.backend->inject_window_change("main", WindowThemeChanged{Theme::kDark});
  page.backend->inject_window_change("gone", WindowResized{{1, 1}});  // no such window: nothing
  // The changes must not end the loop.
  EXPECT_FALSE(page.drive().ended);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(script_count(page), scripts_before);
  EXPECT_EQ(page.ok("plugin:window|inner_size"), size_value(640, 480, 1));
  EXPECT_EQ(page.ok("plugin:window|is_focused"), false);
  EXPECT_EQ(page.ok("plugin:window|theme"), "dark");
}

TEST(WindowEvents, AListenerHearsOnlyTheWindowItTargetsAndFocusMovesBetweenWindows) {
  // A second window "side" copies the first definition but starts unfocused, so main holds the
  // focus at the start.
  PluginPage page([](trellis::app::AppContext& context) {
    auto side = context.configuration.app_options.window_definitions.front();
    side.label = "side";
    side.focus = false;
    context.configuration.app_options.window_definitions.push_back(side);
  });
  auto main_heard = listen_natively(page, "main");
  auto side_heard = listen_natively(page, "side");
  // Separate handler ranges, 100..106 and 200..206, let names_for tell the two windows' deliveries
  // apart.
  listen_in_page(page, "main", 100);
  listen_in_page(page, "side", 200);
  const std::size_t before = script_count(page);

  page.backend->inject_window_change("side", WindowResized{{300, 200}});
  page.backend->inject_window_change("side", WindowFocusChanged{true});
  page.drive();
  EXPECT_EQ(*side_heard, (std::vector<std::string>{"resized 300x200", "focused"}));
  // Only the side window's focus was reported, yet main hears that it lost the focus.
  EXPECT_EQ(*main_heard, std::vector<std::string>{"unfocused"});  // the focus left it
  EXPECT_EQ(names_for(page, before, 200), (std::vector<std::string>{"trellis://resize", "trellis://focus"}));
  EXPECT_EQ(names_for(page, before, 100), std::vector<std::string>{"trellis://blur"});
  // Deliveries run in the listening page, never in the window it targets.
  EXPECT_TRUE(deliveries(page, 0, "side").empty());
  EXPECT_EQ(page.ok("plugin:window|is_focused", R"({"label":"main"})"), false);
  EXPECT_EQ(page.ok("plugin:window|is_focused", R"({"label":"side"})"), true);
  // Main's size is still as it was made, untouched by the side window's resize.
  EXPECT_EQ(page.ok("plugin:window|inner_size"), size_value(1200, 760, 1));
}

}  // namespace
}  // namespace quillmoor::testing_support
