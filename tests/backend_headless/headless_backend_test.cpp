/*
 * Drives the headless backend the way a host-facing core would: a test creates windows, menus,
 * trays and timers through it, queues injected events, then calls run with a RecordingHost and
 * checks both the lines the host heard and the records the backend keeps per window and tray.
 * RecordingHost turns each callback into a line in `seen`, keeps window changes apart with their
 * ids, and lets a test choose whether closes are kept, whether page calls get a reply, and what a
 * wake does. Most tests set run-until-idle so that run comes back once the queued work is done;
 * the last one instead blocks in run until another thread wakes it and the wake handler calls
 * stop.
 */
#include "trellis/backend/headless/headless_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/eventually.h"
#include "trellis/app/window_config.h"
#include "trellis/assets/asset_request.h"

namespace trellis::backend::headless {
namespace {

// Records what the backend tells the core, as a list of lines.
class RecordingHost : public BackendHost {
 public:
  void on_ready() override { seen.push_back("ready"); }
  // The optional action runs after the line is recorded, so the cross-thread test can stop the
  // backend from inside the wake it is waiting for.
  void on_wake() override {
    seen.push_back("wake");
    if (on_wake_action) on_wake_action();
  }
  // The returned keep_open decides the close: true leaves the window standing, false lets the
  // backend destroy it, which is why "destroyed 4" follows "close 4" in
  // ACloseNotKeptDestroysTheWindow.
  bool on_close_requested(WindowId id) override {
    seen.push_back("close " + std::to_string(id));
    return keep_open;
  }
  void on_window_destroyed(WindowId id) override { seen.push_back("destroyed " + std::to_string(id)); }
  void on_window_changed(WindowId id, const WindowChange& change) override {
    changes.push_back({id, change});
    seen.push_back("changed " + std::to_string(id));
  }
  void on_menu_item_selected(std::string_view id) override { seen.push_back("menu " + std::string(id)); }
  void on_tray_input(std::string_view id, const TrayInput&) override { seen.push_back("tray " + std::string(id)); }
  // With answer false the sink is dropped undelivered; the page-call test still expects it
  // released, with no replies.
  void on_page_call(PageCallMessage call, std::unique_ptr<ReplySink> reply) override {
    seen.push_back("call " + call.command);
    if (answer) reply->deliver({true, "null"});
  }
  void on_page_loaded(WindowId id) override { seen.push_back("page " + std::to_string(id)); }
  assets::AssetResponse on_asset_request(std::string_view) override { return {}; }

  std::vector<std::string> seen;
  std::vector<std::pair<WindowId, WindowChange>> changes;
  // Defaults keep windows open and answer every call, so a test only sets what it is about.
  bool keep_open = true;
  bool answer = true;
  std::function<void()> on_wake_action;
};

PageCallMessage call_of(const char* command) {
  PageCallMessage call;
  call.command = command;
  return call;
}

TraySpec tray_spec(const char* id) {
  TraySpec blueprint;
  blueprint.id = id;
  return blueprint;
}

// Every window gets the init scripts "a" and "b" and the index URL, which the first test reads
// back from the backend's record; focus picks whether the window starts focused.
std::unique_ptr<WindowPeer> make_window(HeadlessBackend& backend, WindowId id, const char* label, bool focus = true) {
  app::WindowConfig config;
  config.label = label;
  config.focus = focus;
  WindowSpec blueprint{id, &config, label, "app", "trellis://localhost/index.html", nullptr, {"a", "b"}};
  return std::move(backend.create_window(blueprint)).value();
}

TEST(HeadlessBackend, RunsReadyOnceThenInjectionsInOrderAndReturnsWhenIdle) {
  HeadlessBackend backend;
  backend.set_run_until_idle(true);
  RecordingHost host;
  auto window = make_window(backend, 1, "main");
  backend.inject_menu_selection("x");
  backend.inject_close_request("main");
  backend.inject_page_call(call_of("c"));
  backend.inject_page_load("main");
  // No window is labelled "nowhere", so this load yields no line: the expected list has only "page
  // 1".
  backend.inject_page_load("nowhere");
  backend.run(host);
  // The second run on the same backend reports only "menu y", with no second "ready".
  backend.inject_menu_selection("y");
  backend.run(host);
  EXPECT_EQ(host.seen, (std::vector<std::string>{"ready", "menu x", "close 1", "call c", "page 1", "menu y"}));
  EXPECT_EQ(backend.window("main")->init_scripts, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(backend.window("main")->loaded_url, "trellis://localhost/index.html");
}

TEST(HeadlessBackend, ACloseNotKeptDestroysTheWindow) {
  HeadlessBackend backend;
  backend.set_run_until_idle(true);
  RecordingHost host;
  host.keep_open = false;
  auto window = make_window(backend, 4, "main");
  backend.inject_close_request("main");
  // By now the first close has destroyed the window, so the host is not asked again and only one
  // "close 4" appears.
  backend.inject_close_request("main");  // gone: nothing to ask
  backend.run(host);
  EXPECT_EQ(host.seen, (std::vector<std::string>{"ready", "close 4", "destroyed 4"}));
  EXPECT_TRUE(backend.window("main")->destroyed);
}

TEST(HeadlessBackend, WindowStatesFollowTheOperations) {
  HeadlessBackend backend;
  auto first = make_window(backend, 1, "one");
  auto second = make_window(backend, 2, "two", false);
  EXPECT_TRUE(first->is_focused());
  EXPECT_FALSE(second->is_focused());
  // Focusing the second window takes focus from the first and marks the second as foreground.
  second->focus();
  EXPECT_FALSE(backend.window("one")->focused);
  EXPECT_TRUE(backend.window("two")->foreground);
  // Minimising also drops focus, so is_focused turns false.
  second->minimise();
  EXPECT_TRUE(second->is_minimised());
  EXPECT_FALSE(second->is_focused());
  first->hide();
  EXPECT_FALSE(first->is_visible());
  first->show();
  EXPECT_TRUE(first->is_visible());
  // Releasing the peer destroys the window, while the backend's record of it stays readable.
  first.reset();
  EXPECT_TRUE(backend.window("one")->destroyed);
}

// The backend passes on every report, repeats too (the core decides what
// changed); the facts follow, with the decorations and the web view.
TEST(HeadlessBackend, InjectedWindowChangesMoveTheFactsAndAreAllReported) {
  HeadlessBackend backend;
  backend.set_run_until_idle(true);
  RecordingHost host;
  auto window = make_window(backend, 3, "main");
  auto other = make_window(backend, 4, "other", false);
  WindowFacts facts;
  facts.inner = {10, 40, 400, 300};
  facts.outer = {10, 10, 400, 330};
  facts.webview = {0, 20, 400, 280};
  backend.set_window_facts("main", facts);
  // The resize is listed twice and both copies must reach the host, in order.
  const WindowChange changes[] = {
      WindowResized{{500, 350}}, WindowResized{{500, 350}}, WindowMoved{{-5, 0}},
      WindowScaleFactorChanged{2, {1000, 700}}, WindowThemeChanged{app::Theme::kDark}, WindowFocusChanged{false},
  };
  for (const auto& change : changes) backend.inject_window_change("main", change);
  backend.inject_window_change("other", WindowFocusChanged{true});
  // No window is labelled "gone", so expected holds only main's six changes and other's one.
  backend.inject_window_change("gone", WindowFocusChanged{true});
  backend.run(host);
  std::vector<std::pair<WindowId, WindowChange>> expected;
  for (const auto& change : changes) expected.emplace_back(3, change);
  expected.emplace_back(4, WindowFocusChanged{true});
  EXPECT_EQ(host.changes, expected);
  const WindowFacts& now = backend.window("main")->facts;
  // Worked through: the move puts outer at (-5,0); inner keeps its offset of (0,30) from outer,
  // giving (-5,30), and takes the 1000x700 size from the scale change.
  EXPECT_EQ(now.inner, (PhysicalRect{-5, 30, 1000, 700}));
  // Outer keeps the 30 extra rows it had over inner (330 against 300), so 700 becomes 730.
  EXPECT_EQ(now.outer, (PhysicalRect{-5, 0, 1000, 730}));
  // The web view keeps its 20-row top offset and fills the rest of inner: 700 - 20 = 680.
  EXPECT_EQ(now.webview, (PhysicalRect{0, 20, 1000, 680}));
  EXPECT_EQ(now.scale_factor, 2);
  EXPECT_TRUE(now.dark_theme);
  EXPECT_FALSE(window->is_focused());
  EXPECT_TRUE(other->is_focused());

  // Focus gained elsewhere leaves the window that had it, which hears first.
  host.changes.clear();
  // Main takes focus back from other, and other's loss is reported before main's gain.
  backend.inject_window_change("main", WindowFocusChanged{true});
  backend.run(host);
  EXPECT_EQ(host.changes, (std::vector<std::pair<WindowId, WindowChange>>{{4, WindowFocusChanged{false}},
                                                                         {3, WindowFocusChanged{true}}}));
  EXPECT_TRUE(window->is_focused());
  EXPECT_FALSE(other->is_focused());
}

TEST(HeadlessBackend, TimersFireInDueOrderOnTheTestClock) {
  HeadlessBackend backend;
  backend.set_run_until_idle(true);
  RecordingHost host;
  std::vector<std::string> ticks;
  // Timers repeat: by 25 ms the 10 ms one has fired at 10 and 20, the 15 ms one at 15, giving ten,
  // fifteen, ten.
  backend.start_timer(std::chrono::milliseconds(10), [&] { ticks.push_back("ten"); });
  TimerId fifteen = backend.start_timer(std::chrono::milliseconds(15), [&] { ticks.push_back("fifteen"); });
  backend.advance_clock(std::chrono::milliseconds(25));
  backend.run(host);
  EXPECT_EQ(ticks, (std::vector<std::string>{"ten", "fifteen", "ten"}));
  backend.cancel_timer(fifteen);
  // The clock is now at 35 ms; only the 10 ms timer fires again (at 30), making four ticks, and it
  // is the one timer left pending.
  backend.advance_clock(std::chrono::milliseconds(10));
  backend.run(host);
  EXPECT_EQ(ticks.size(), 4u);
  EXPECT_EQ(backend.pending_timer_count(), 1u);
}

TEST(HeadlessBackend, TraysMenusAndPageCallsAreRecorded) {
  HeadlessBackend backend;
  backend.set_run_until_idle(true);
  RecordingHost host;
  auto menu = std::move(backend.create_menu({})).value();
  EXPECT_EQ(backend.menu_count(), 1u);
  TraySpec blueprint = tray_spec("7");
  blueprint.tooltip = "tip";
  blueprint.menu = menu.get();
  auto tray = std::move(backend.create_tray_icon(blueprint)).value();
  tray->popup_menu({3, 4});
  EXPECT_EQ(backend.tray("7")->menu_popups, (std::vector<PhysicalPoint>{{3, 4}}));
  EXPECT_EQ(backend.tray("7")->tooltip, "tip");
  // Releasing the tray and then the menu marks the tray not present and brings the menu count back
  // to zero; the tray's record outlives it.
  tray.reset();
  menu.reset();
  EXPECT_FALSE(backend.tray("7")->present);
  EXPECT_EQ(backend.menu_count(), 0u);

  // inject_page_call hands back a record of the replies sent and whether the sink was released.
  auto answered = backend.inject_page_call(call_of("a"));
  backend.run(host);
  host.answer = false;
  auto unanswered = backend.inject_page_call(call_of("b"));
  backend.run(host);
  EXPECT_EQ(answered->replies, (std::vector<CommandReply>{{true, "null"}}));
  EXPECT_TRUE(answered->sink_released);
  EXPECT_TRUE(unanswered->replies.empty());
  EXPECT_TRUE(unanswered->sink_released);
}

TEST(HeadlessBackend, FailuresAreTakenOnce) {
  HeadlessBackend backend;
  // Each armed failure is used by the next create only: that call carries the message, the one
  // after succeeds.
  backend.fail_next_window("no display");
  app::WindowConfig config;
  WindowSpec blueprint{1, &config, "main", "app", "", nullptr, {}};
  auto failed = backend.create_window(blueprint);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "no display");
  EXPECT_TRUE(backend.create_window(blueprint));
  backend.fail_next_tray_icon("no tray");
  EXPECT_FALSE(backend.create_tray_icon(tray_spec("1")));
  EXPECT_TRUE(backend.create_tray_icon(tray_spec("1")));
}

TEST(HeadlessBackend, AWakeFromAnotherThreadEndsTheWait) {
  HeadlessBackend backend;
  RecordingHost host;
  host.on_wake_action = [&] { backend.stop(); };
  bool saw_wait = false;
  // The waker polls is_waiting every millisecond for up to ten seconds before waking, so the wake
  // lands while run sleeps; saw_wait shows the wait was seen.
  std::thread waker([&] {
    saw_wait = quillmoor::testing_support::eventually([&] { return backend.is_waiting(); }, std::chrono::seconds(10),
                                                      std::chrono::milliseconds(1));
    backend.wake();
  });
  backend.run(host);  // sleeps until the wake
  waker.join();
  EXPECT_TRUE(saw_wait);
  EXPECT_EQ(host.seen, (std::vector<std::string>{"ready", "wake"}));
}

}  // namespace
}  // namespace trellis::backend::headless
