// The GTK backend on a private X11 desktop, driven by a fake host: windows,
// close requests, the tray, menus, the asset scheme and both bridge
// transports. Run with --tray=xembed|none to choose the session's tray.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>

#include <glib.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "tests/desktop/desktop_session.h"
#include "tests/desktop/fake_host.h"
#include "tests/desktop/loopback_server.h"
#include "tests/desktop/status_notifier_host.h"
#include "trellis/app/rgba_image.h"
#include "trellis/app/window_config.h"
#include "trellis/backend/gtk/c_entry.h"
#include "trellis/backend/ico_decoder.h"
#include "trellis/base/panic.h"

namespace quillmoor::desktop_test {
namespace {

using trellis::backend::Backend;
using trellis::backend::MouseButton;
using trellis::backend::Transport;
using trellis::backend::TrayInput;
using trellis::backend::WindowPeer;

// Which tray the session runs, taken from the --tray option in main; each tray test skips unless
// this matches the tray it needs.
TrayHost g_tray = TrayHost::kXEmbed;
// Set in main before RUN_ALL_TESTS and used by every test and helper; windows, menus and trays are
// created through it inside on_loop tasks.
Backend* g_backend = nullptr;

// Copies the text's bytes, for the bodies in host.assets.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A 4 x 4 picture: enough for a window and a tray icon.
trellis::app::RgbaImage test_icon() {
  // Sixteen pixels of one RGBA value, 64 bytes for 4 × 4; owned() returns a result whose value is
  // taken.
  std::vector<std::uint8_t> pixels;
  for (int i = 0; i < 16; ++i) pixels.insert(pixels.end(), {200, 40, 40, 255});
  return std::move(trellis::app::RgbaImage::owned(pixels, 4, 4)).value();
}

// The sizes are the main window's; label is left at its default, which the bridge checks later
// expect to reach the host as "main".
trellis::app::WindowConfig main_config(const std::string& title) {
  trellis::app::WindowConfig config;
  config.width = 1200;
  config.height = 760;
  config.min_width = 800;
  config.min_height = 600;
  config.title = title;
  return config;
}

// Builds the spec and creates the window on the loop; the spec holds pointers to the config and to
// a local icon, so both must stay alive through create_window. A failure is recorded with EXPECT
// and comes back as nullptr. The id defaults to 1.
std::unique_ptr<WindowPeer> open_window(FakeHost& host, const trellis::app::WindowConfig& config,
                                        const std::string& url, trellis::backend::WindowId id = 1) {
  return host.on_loop([&] {
    const auto icon = test_icon();
    trellis::backend::WindowSpec blueprint;
    blueprint.id = id;
    blueprint.config = &config;
    blueprint.webview_label = config.label;
    blueprint.app_identifier = "com.example.desktop-test";
    blueprint.start_url = url;
    blueprint.icon = &icon;
    auto window = g_backend->create_window(blueprint);
    // The error message is read only when the result failed.
    EXPECT_TRUE(window) << (window ? "" : window.error().message);
    return window ? std::move(window).value() : nullptr;
  });
}

// Polls xdotool until a visible window with exactly this title exists; the ^ and $ anchors keep
// the title from matching a longer one, and only the first line of output is kept. If the wait
// runs out, the last id read comes back, possibly empty, which every caller asserts against.
std::string x_window_by_title(const std::string& title) {
  std::string id;
  eventually([&] {
    const auto found = run_command({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
    id = found.out.substr(0, found.out.find('\n'));
    return found.status == 0 && !id.empty();
  });
  return id;
}

// Reads the integer after a label: with name "Width: " and text "Width: 1200" it gives 1200; -1
// when the label is absent.
int field(const std::string& text, const std::string& name) {
  const auto at = text.find(name);
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + name.size());
}

// A signal handler receives only the signal number, so the backend it wakes is reached through
// this global.
Backend* g_signalled_backend = nullptr;
void wake_from_signal(int) { g_signalled_backend->wake(); }

TEST(Loop, TimersTickUntilCancelledWakesComeFromSignalsAndTheCursorIsRead) {
  FakeHost host(*g_backend);
  host.run([&](FakeHost& h) {
    int ticks = 0;
    // A repeating 15 ms timer, started on the loop; the handle it returns is what cancel_timer
    // takes.
    const auto timer = h.on_loop([&] { return g_backend->start_timer(std::chrono::milliseconds(15), [&] { ++ticks; }); });
    // At least three ticks show the timer repeats.
    EXPECT_TRUE(eventually([&] { return h.on_loop([&] { return ticks >= 3; }); }));
    h.on_loop([&] { g_backend->cancel_timer(timer); });
    // Read in a loop task after the cancel task, so no tick can still be pending from before the
    // cancel.
    const int after_cancel = h.on_loop([&] { return ticks; });
    // A witness of the same period: once it has ticked five times, the
    // cancelled timer would have ticked too.
    int witness_ticks = 0;
    // A second timer of the same period; once it has ticked five times, the cancelled one would
    // have ticked too had the cancel not held.
    const auto witness =
        h.on_loop([&] { return g_backend->start_timer(std::chrono::milliseconds(15), [&] { ++witness_ticks; }); });
    EXPECT_TRUE(eventually([&] { return h.on_loop([&] { return witness_ticks >= 5; }); }));
    h.on_loop([&] { g_backend->cancel_timer(witness); });
    EXPECT_EQ(h.on_loop([&] { return ticks; }), after_cancel);
    h.on_loop([&] { g_backend->cancel_timer(timer); });  // a second cancel does nothing

    // The wake count before the signal; a later count above it shows the handler's wake reached
    // the host.
    const int wakes = h.wakes.load();
    g_signalled_backend = g_backend;
    struct sigaction action {};
    action.sa_handler = &wake_from_signal;
    // SIGUSR1 is routed to wake_from_signal, raised in this process, then set back to its default
    // action.
    sigaction(SIGUSR1, &action, nullptr);
    kill(getpid(), SIGUSR1);
    EXPECT_TRUE(eventually([&] { return h.wakes.load() > wakes; }));
    signal(SIGUSR1, SIG_DFL);

    // xdotool moves the pointer to (321, 123), and cursor_position must report exactly that
    // physical point.
    run_command({"xdotool", "mousemove", "321", "123"});
    EXPECT_EQ(h.on_loop([&] { return g_backend->cursor_position(); }),
              (trellis::backend::PhysicalPoint{321, 123}));
  });
}

// Callbacks that throw, one a std::exception and one a plain int, so both forms of the report are
// seen.
gboolean raise_runtime_error(gpointer) { throw std::runtime_error("boom"); }
gboolean raise_int(gpointer) { throw 7; }

// No exception may cross GLib's frames: the loop stops, and run raises it as
// a fatal error with one report.
TEST(Loop, AnExceptionInACallbackStopsTheLoopAndLeavesRunAsAFatalError) {
  using trellis::backend::gtk::guarded;
  // Each case pairs a guarded callback with the text run must raise.
  struct Case {
    GSourceFunc callback;
    std::string text;
  };
  const Case cases[] = {
      {guarded<&raise_runtime_error>, "std::runtime_error escaped a callback from GTK: boom"},
      {guarded<&raise_int>, "int escaped a callback from GTK"},
  };
  for (const Case& c : cases) {
    // A fresh host per case; g_idle_add queues the callback on GLib's default context, so it fires
    // once run starts the loop.
    FakeHost host(*g_backend);
    g_idle_add(c.callback, nullptr);
    testing::internal::CaptureStderr();
    try {
      // run must not return: it raises trellis::Panic, and a return counts as a failure.
      g_backend->run(host);
      ADD_FAILURE() << "run returned";
    } catch (const trellis::Panic& raised) {
      EXPECT_EQ(raised.message(), c.text);
    }
    const std::string reports = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(reports.ends_with(":\n" + c.text + "\n")) << reports;
    // Two newlines in all: one report, a heading line ending in a colon and the message line.
    EXPECT_EQ(std::count(reports.begin(), reports.end(), '\n'), 2) << reports;
  }
  // Nothing stays held: the next run is an ordinary one.
  FakeHost host(*g_backend);
  // A later run with a new host returns normally and answers an on_loop task.
  host.run([](FakeHost& h) { EXPECT_EQ(h.on_loop([] { return 1; }), 1); });
}

// The backend raises its ready event on its first run only, as the
// in-memory one does.
TEST(Loop, ReadyComesBeforeTheFirstRunOnly) {
  FakeHost host(*g_backend);
  int after_first = 0;
  host.run([&](FakeHost& h) { after_first = h.on_loop([&] { return h.readies; }); });
  host.run([](FakeHost&) {});
  // The count read during the first run is at most one, and the second run with the same host adds
  // nothing to it.
  EXPECT_LE(after_first, 1);
  EXPECT_EQ(host.readies, after_first);
}

TEST(Window, MappedWithItsSizeTitleMinimumSizeAndIcon) {
  FakeHost host(*g_backend);
  host.assets["/index.html"] = {200, "text/html", bytes_of("<html><body style='background:#2a6'><h1>main</h1></body></html>")};
  host.run([&](FakeHost& h) {
    auto window = open_window(h, main_config("Desktop test main"), "trellis://localhost/index.html");
    const std::string id = x_window_by_title("Desktop test main");
    ASSERT_FALSE(id.empty());
    const auto info = run_command({"xwininfo", "-id", id}).out;
    // xwininfo's client size must be the configured 1200 × 760.
    EXPECT_EQ(field(info, "Width: "), 1200) << info;
    EXPECT_EQ(field(info, "Height: "), 760) << info;
    const auto hints = run_command({"xprop", "-id", id, "WM_NORMAL_HINTS"}).out;
    // The minimum size reaches the window manager as a normal hint.
    EXPECT_NE(hints.find("program specified minimum size: 800 by 600"), std::string::npos) << hints;
    // xprop prints "not found" for a property the window lacks, so its absence from the output
    // means the icon was set.
    EXPECT_EQ(run_command({"xprop", "-id", id, "_NET_WM_ICON"}).out.find("not found"), std::string::npos);
    // The page load goes through the host's asset handler, whose first request must be
    // /index.html.
    EXPECT_TRUE(eventually([&] {
      return h.on_loop([&] { return !h.asset_requests.empty(); });
    }));
    EXPECT_EQ(h.on_loop([&] { return h.asset_requests.front(); }), "/index.html");
    // A pause so the page has painted before the screenshot, which is saved to the artefact
    // folder.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    run_command({"import", "-window", "root", (artefact_folder() / "backend-window.png").string()});
    EXPECT_TRUE(h.on_loop([&] { return window->is_visible(); }));
    // The peer is destroyed on the loop, where it was made.
    h.on_loop([&] { window.reset(); });
  });
}

TEST(Window, MinimiseShowAndFocusReachTheWindowManager) {
  FakeHost host(*g_backend);
  host.run([&](FakeHost& h) {
    auto window = open_window(h, main_config("Desktop test states"), "about:blank");
    const std::string id = x_window_by_title("Desktop test states");
    ASSERT_FALSE(id.empty());
    h.on_loop([&] { window->minimise(); });
    // is_minimised is true as soon as minimise returns; the window manager's HIDDEN state is
    // awaited separately.
    EXPECT_TRUE(h.on_loop([&] { return window->is_minimised(); }));
    EXPECT_TRUE(eventually([&] {
      return run_command({"xprop", "-id", id, "_NET_WM_STATE"}).out.find("_NET_WM_STATE_HIDDEN") != std::string::npos;
    }));
    // A minimised window that is shown stays minimised; presenting it
    // restores it and gives it the focus.
    h.on_loop([&] { window->show(); });
    h.on_loop([&] { window->focus(); });
    EXPECT_TRUE(eventually([&] { return h.on_loop([&] { return window->is_focused() && !window->is_minimised(); }); }));
    h.on_loop([&] { window->hide(); });
    // Hiding takes effect at once as far as is_visible reports.
    EXPECT_FALSE(h.on_loop([&] { return window->is_visible(); }));
    h.on_loop([&] { window.reset(); });
  });
}

TEST(Window, CloseRequestIsTheHostsDecision) {
  FakeHost host(*g_backend);
  bool keep_open = true;
  // The host's answer to a close request: true keeps the window, false lets it close.
  host.close_decision = [&](trellis::backend::WindowId) { return keep_open; };
  host.run([&](FakeHost& h) {
    auto window = open_window(h, main_config("Desktop test close"), "about:blank", 7);
    const std::string id = x_window_by_title("Desktop test close");
    ASSERT_FALSE(id.empty());
    // -i takes the numeric id xdotool printed, and -c asks the window manager to close that
    // window, which reaches the backend as a close request.
    run_command({"wmctrl", "-i", "-c", id});
    EXPECT_TRUE(eventually([&] { return h.on_loop([&] { return h.close_requests.size() == 1; }); }));
    // With the host keeping the window, nothing was destroyed and it is still shown.
    EXPECT_TRUE(h.on_loop([&] { return h.destroyed.empty() && window->is_visible(); }));

    // Changed on the loop, where the close decision reads it.
    h.on_loop([&] { keep_open = false; });
    run_command({"wmctrl", "-i", "-c", id});
    // This time the close goes through, and the destroyed id is the 7 the window was opened with.
    EXPECT_TRUE(eventually([&] { return h.on_loop([&] { return h.destroyed.size() == 1; }); }));
    EXPECT_EQ(h.on_loop([&] { return h.destroyed.front(); }), 7u);
    h.on_loop([&] { window.reset(); });  // after the destroy: nothing left to destroy
  });
}

// --- Tray ------------------------------------------------------------------

struct TrayFixture {
  // Members are destroyed in reverse order, so the tray goes before the menu its spec points at;
  // the tests reset them in that order too.
  std::unique_ptr<trellis::backend::MenuPeer> menu;
  std::unique_ptr<trellis::backend::TrayPeer> tray;
};

// One enabled "quit" item, tray id "1" and the test icon; the icon is local and alive only during
// create_tray_icon, and value() is taken on both results.
TrayFixture make_tray(FakeHost& h, std::optional<std::string> tooltip = std::nullopt) {
  return h.on_loop([&] {
    TrayFixture made;
    trellis::backend::MenuSpec blueprint;
    blueprint.items.push_back({"quit", "Quit the test", true, std::nullopt});
    made.menu = std::move(g_backend->create_menu(blueprint)).value();
    const auto icon = test_icon();
    trellis::backend::TraySpec tray_spec;
    tray_spec.id = "1";
    tray_spec.icon = &icon;
    tray_spec.menu = made.menu.get();
    tray_spec.tooltip = tooltip;
    made.tray = std::move(g_backend->create_tray_icon(tray_spec)).value();
    return made;
  });
}

// The icon's rectangle once the tray has embedded and placed it: the same
// on two reads in a row.
std::optional<trellis::backend::PhysicalRect> docked_rect(FakeHost& h, trellis::backend::TrayPeer& tray) {
  // Polls about every 150 ms and accepts a non-empty rectangle equal to the previous read, so an
  // icon the tray is still placing is not used; nullopt if it never settles.
  std::optional<trellis::backend::PhysicalRect> last;
  std::optional<trellis::backend::PhysicalRect> rect;
  const bool placed = eventually([&] {
    last = rect;
    rect = h.on_loop([&] { return tray.icon_rect(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // On the first pass last is empty, so at least two reads are always needed.
    return rect && rect->width > 0 && rect->height > 0 && rect == last;
  });
  return placed ? rect : std::nullopt;
}

// The centre as "x y" text for xdotool, shifted dx to the right: a rectangle at (100, 20) of 24 ×
// 24 gives "112 32".
std::string centre_of(const trellis::backend::PhysicalRect& rect, int dx = 0) {
  return std::to_string(rect.x + static_cast<int>(rect.width / 2) + dx) + " " +
         std::to_string(rect.y + static_cast<int>(rect.height / 2));
}

// Matches only inputs that carry both a pointer and the icon's rectangle, scanning the host's list
// on the loop.
bool inputs_include(FakeHost& h, TrayInput::Kind kind, MouseButton button) {
  return h.on_loop([&] {
    for (const auto& input : h.tray_inputs) {
      if (input.kind == kind && input.button == button && input.pointer && input.icon_rect) return true;
    }
    return false;
  });
}

TEST(Tray, DockedIconReportsRawInputWithPointerAndRect) {
  if (g_tray != TrayHost::kXEmbed) GTEST_SKIP() << "needs the XEmbed tray";
  FakeHost host(*g_backend);
  host.run([&](FakeHost& h) {
    auto made = make_tray(h);
    EXPECT_TRUE(h.on_loop([&] { return g_backend->has_tray(); }));
    const auto rect = docked_rect(h, *made.tray);
    ASSERT_TRUE(rect);
    // Splits centre_of's text into the two arguments xdotool wants.
    const auto move = [&](int dx) {
      std::istringstream at(centre_of(*rect, dx));
      std::string x, y;
      at >> x >> y;
      run_command({"xdotool", "mousemove", x, y});
    };
    move(0);
    // Pointer motion over the docked icon must be reported with kLeft as its button.
    EXPECT_TRUE(eventually([&] { return inputs_include(h, TrayInput::Kind::kMotion, MouseButton::kLeft); }));
    h.on_loop([&] {
      ASSERT_FALSE(h.tray_inputs.empty());
      const auto& input = h.tray_inputs.back();
      // The last input carries the docked rectangle, and its pointer's x lies inside it.
      EXPECT_EQ(input.icon_rect, rect);
      EXPECT_GE(input.pointer->x, rect->x);
      EXPECT_LT(input.pointer->x, rect->x + static_cast<double>(rect->width));
    });
    struct Case {
      const char* button;
      MouseButton expected;
    };
    // xdotool's buttons 1 and 2 are left and middle; each click must give both a down and an up.
    for (const Case& c : {Case{"1", MouseButton::kLeft}, Case{"2", MouseButton::kMiddle}}) {
      run_command({"xdotool", "click", c.button});
      EXPECT_TRUE(eventually([&] { return inputs_include(h, TrayInput::Kind::kButtonDown, c.expected); })) << c.button;
      EXPECT_TRUE(eventually([&] { return inputs_include(h, TrayInput::Kind::kButtonUp, c.expected); })) << c.button;
    }
    // Two left clicks 60 ms apart must also be reported as a double click.
    run_command({"xdotool", "click", "--repeat", "2", "--delay", "60", "1"});
    EXPECT_TRUE(eventually([&] { return inputs_include(h, TrayInput::Kind::kDoubleClick, MouseButton::kLeft); }));
    const auto icon_windows = [] {
      // The icon's own X window has this class and is visible while docked.
      return run_command({"xdotool", "search", "--onlyvisible", "--class", "backend_desktop_tests"}).out;
    };
    ASSERT_FALSE(icon_windows().empty());
    h.on_loop([&] { made.tray.reset(); });
    // Destroying the peer makes the icon window go from the tray.
    EXPECT_TRUE(eventually([&] { return icon_windows().empty(); }));  // the tray let go of it
  });
}

// A panel that restarts takes the icon back, with its tooltip, and its
// input is reported as before.
TEST(Tray, IconDocksAgainWhenTheTrayRestarts) {
  if (g_tray != TrayHost::kXEmbed) GTEST_SKIP() << "needs the XEmbed tray";
  FakeHost host(*g_backend);
  host.run([&](FakeHost& h) {
    auto made = make_tray(h, "the test's tooltip");
    ASSERT_TRUE(docked_rect(h, *made.tray));
    // restart_tray restarts the session's tray; the new tray must take the icon back.
    ASSERT_TRUE(current_session()->restart_tray());
    // The old tray's end leaves the icon on the root window until the new
    // tray takes it in.
    std::string icons;
    EXPECT_TRUE(eventually([&] {
      icons = run_command({"xdotool", "search", "--onlyvisible", "--class", "backend_desktop_tests"}).out;
      if (std::count(icons.begin(), icons.end(), '\n') != 1) return false;
      const auto tree = run_command({"xwininfo", "-tree", "-id", icons.substr(0, icons.find('\n'))}).out;
      const auto parent = tree.find("Parent window id:");
      // Taken in once its parent is not the root: "(the root window)" must not appear before the
      // end of the "Parent window id:" line. A failed find gives npos, larger than any line end,
      // so that also passes.
      return parent != std::string::npos && tree.find("(the root window)", parent) > tree.find('\n', parent);
    })) << icons;
    const auto rect = docked_rect(h, *made.tray);
    ASSERT_TRUE(rect);
    EXPECT_TRUE(h.on_loop([&] { return g_backend->has_tray(); }));
    std::istringstream at(centre_of(*rect));
    std::string x, y;
    at >> x >> y;
    run_command({"xdotool", "mousemove", x, y, "click", "1"});
    EXPECT_TRUE(eventually([&] { return inputs_include(h, TrayInput::Kind::kButtonUp, MouseButton::kLeft); }));
    // The tooltip came along: hovering shows it in a window of its own.
    run_command({"xdotool", "mousemove", "400", "500"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run_command({"xdotool", "mousemove", x, y});
    EXPECT_TRUE(eventually([&] {
      return run_command({"xdotool", "search", "--onlyvisible", "--class", "backend_desktop_tests"}).out.size() >
             icons.size();
    }, std::chrono::seconds(5)));
    h.on_loop([&] { made.tray.reset(); });
  });
}

// Opens the icon's menu with a right click and chooses its first item.
void choose_first_tray_menu_item(FakeHost& h, const trellis::backend::PhysicalRect& rect, const char* picture) {
  std::istringstream at(centre_of(rect));
  std::string x, y;
  at >> x >> y;
  // Button 3 is the right button; the press goes to the host, whose reaction may open the menu.
  run_command({"xdotool", "mousemove", x, y, "click", "3"});
  EXPECT_TRUE(eventually([&] { return inputs_include(h, TrayInput::Kind::kButtonDown, MouseButton::kRight); }));
  // The open menu is a popup window of its own.
  EXPECT_TRUE(eventually([&] {
    return run_command({"xdotool", "search", "--onlyvisible", "--class", "backend_desktop_tests"}).out.size() > 0;
  }));
  // A pause so the popup has drawn before the screenshot.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  run_command({"import", "-window", "root", (artefact_folder() / picture).string()});
  // Down selects the first item and Return activates it.
  run_command({"xdotool", "key", "Down", "Return"});
}

TEST(Tray, RightPressOpensTheMenuAnItemReportsItsIdAndAnUpdateSwapsTheMenu) {
  if (g_tray != TrayHost::kXEmbed) GTEST_SKIP() << "needs the XEmbed tray";
  FakeHost host(*g_backend);
  trellis::backend::TrayPeer* tray = nullptr;
  // Runs on the loop for each input; a right press pops the menu at the reported pointer through
  // the tray pointer set below.
  host.tray_reaction = [&](const TrayInput& input) {
    if (input.kind == TrayInput::Kind::kButtonDown && input.button == MouseButton::kRight) {
      tray->popup_menu(*input.pointer);
    }
  };
  host.run([&](FakeHost& h) {
    auto made = make_tray(h);
    // Set on the loop, where the reaction reads it.
    h.on_loop([&] { tray = made.tray.get(); });
    const auto rect = docked_rect(h, *made.tray);
    ASSERT_TRUE(rect);
    choose_first_tray_menu_item(h, *rect, "backend-tray-menu.png");
    EXPECT_TRUE(eventually([&] { return h.on_loop([&] { return h.menu_selections.size() == 1; }); }));
    EXPECT_EQ(h.on_loop([&] { return h.menu_selections.front(); }), "quit");

    // An update gives the icon a page's menu in place of its own.
    std::unique_ptr<trellis::backend::MenuPeer> other = h.on_loop([&] {
      trellis::backend::MenuSpec blueprint;
      blueprint.items.push_back({"page-item", "From the page", true, std::nullopt});
      auto menu = g_backend->create_menu(blueprint);
      return menu ? std::move(menu).value() : nullptr;
    });
    ASSERT_NE(other, nullptr);
    auto updated = h.on_loop([&] {
      trellis::backend::TraySpec blueprint;
      blueprint.id = "1";
      blueprint.tooltip = "Boards";
      blueprint.menu = other.get();
      // The second argument is the visibility; the update swaps in the page's menu and a tooltip.
      return made.tray->update(blueprint, true);
    });
    ASSERT_TRUE(updated) << updated.error().message;
    choose_first_tray_menu_item(h, *rect, "backend-tray-updated-menu.png");
    EXPECT_TRUE(eventually([&] { return h.on_loop([&] { return h.menu_selections.size() == 2; }); }));
    // The choice made after the update reports the new menu's item.
    EXPECT_EQ(h.on_loop([&] { return h.menu_selections.back(); }), "page-item");
    h.on_loop([&] {
      // The pointer is cleared first so no reaction can reach the tray once it is destroyed.
      tray = nullptr;
      made.tray.reset();
      made.menu.reset();
      other.reset();
    });
  });
}

TEST(Tray, WithoutAHostTheIconIsShownNowhere) {
  if (g_tray != TrayHost::kNone) GTEST_SKIP() << "needs a desktop without a tray";
  FakeHost host(*g_backend);
  host.run([&](FakeHost& h) {
    auto made = make_tray(h);
    // With no tray in the session, has_tray is false and the icon has no rectangle.
    EXPECT_FALSE(h.on_loop([&] { return g_backend->has_tray(); }));
    EXPECT_FALSE(h.on_loop([&] { return made.tray->icon_rect().has_value(); }));
    // The existing comment covers this.
    h.on_loop([&] { made.tray->popup_menu({10, 10}); });  // nothing to open, nothing breaks
    h.on_loop([&] {
      made.tray.reset();
      made.menu.reset();
    });
  });
}

TEST(Tray, StatusNotifierItemReportsActivationsAndExportsItsMenu) {
  if (g_tray != TrayHost::kStatusNotifier) GTEST_SKIP() << "needs a StatusNotifierWatcher";
  FakeHost host(*g_backend);
  host.run([&](FakeHost& h) {
    auto made = make_tray(h);
    EXPECT_TRUE(h.on_loop([&] { return g_backend->has_tray(); }));
    // The bus name the item registered under; printed_items shows what the watcher lists when it
    // is empty.
    const std::string service = registered_service();
    ASSERT_FALSE(service.empty()) << printed_items();
    const auto item = [&](const std::string& method, std::vector<std::string> args) {
      return call_item(service, ItemObject::kItem, "org.kde.StatusNotifierItem." + method, args);
    };
    // The pixmap carries the test icon's 4 × 4 size.
    EXPECT_NE(item_property(service, "IconPixmap").find("4, 4,"), std::string::npos);

    struct Case {
      const char* method;
      std::vector<std::pair<TrayInput::Kind, MouseButton>> expected;
    };
    // Activate maps to a left press and release, SecondaryActivate to the middle button, and
    // ContextMenu to a right press alone.
    const Case cases[] = {
        {"Activate", {{TrayInput::Kind::kButtonDown, MouseButton::kLeft}, {TrayInput::Kind::kButtonUp, MouseButton::kLeft}}},
        {"SecondaryActivate",
         {{TrayInput::Kind::kButtonDown, MouseButton::kMiddle}, {TrayInput::Kind::kButtonUp, MouseButton::kMiddle}}},
        {"ContextMenu", {{TrayInput::Kind::kButtonDown, MouseButton::kRight}}},
    };
    for (const Case& c : cases) {
      h.on_loop([&] { h.tray_inputs.clear(); });
      // The arguments are the host's x and y, which must come back as the pointer of every input
      // the call produced.
      item(c.method, {"40", "7"});
      EXPECT_TRUE(eventually([&] { return h.on_loop([&] { return h.tray_inputs.size() == c.expected.size(); }); }))
          << c.method;
      h.on_loop([&] {
        for (std::size_t i = 0; i < h.tray_inputs.size() && i < c.expected.size(); ++i) {
          EXPECT_EQ(h.tray_inputs[i].kind, c.expected[i].first) << c.method;
          EXPECT_EQ(h.tray_inputs[i].button, c.expected[i].second) << c.method;
          EXPECT_EQ(h.tray_inputs[i].pointer, (trellis::backend::PhysicalPoint{40, 7})) << c.method;
        }
      });
    }
    const auto menu = [&](const std::string& method, std::vector<std::string> args) {
      return call_item(service, ItemObject::kMenu, "com.canonical.dbusmenu." + method, args);
    };
    // Parent 0, depth -1 for all levels, an empty list for all properties.
    const std::string layout = menu("GetLayout", {"0", "-1", "[]"});
    EXPECT_NE(layout.find("'label': <'Quit the test'>"), std::string::npos) << layout;
    // Entry 1 is the only item; a click on it reports its spec id.
    menu("Event", {"1", "clicked", "<''>", "0"});
    EXPECT_TRUE(eventually([&] { return h.on_loop([&] { return h.menu_selections.size() == 1; }); }));
    EXPECT_EQ(h.on_loop([&] { return h.menu_selections.front(); }), "quit");
    menu("Event", {"9", "clicked", "<''>", "0"});  // no such item: nothing
    // The watcher lists the item while the process's connection lasts; the
    // item itself goes, and tells hosts first that it is passive.
    take_item_signals();
    h.on_loop([&] { made.tray.reset(); });
    // After the reset a property read fails, so the call's output starts with "failed".
    EXPECT_EQ(item_property(service, "Status").find("failed"), 0u);
    EXPECT_EQ(take_item_signals(), std::vector<std::string>{"NewStatus Passive"});
    EXPECT_EQ(h.on_loop([&] { return h.menu_selections.size(); }), 1u);
    h.on_loop([&] { made.menu.reset(); });
  });
}

// The menu as a host reads it: the layout's revision, and each entry's id
// and label.
struct ExportedLayout {
  // The layout's revision, 0 when the reply did not match.
  unsigned revision = 0;
  // Each child's numeric bus id and label.
  std::vector<std::pair<int, std::string>> entries;
  std::string printed;
};

ExportedLayout exported_layout(const std::string& service) {
  ExportedLayout layout;
  layout.printed = call_item(service, ItemObject::kMenu, "com.canonical.dbusmenu.GetLayout", {"0", "-1", "[]"});
  std::smatch revision;
  // The reply starts "(uint32 N," where N is the revision.
  if (std::regex_search(layout.printed, revision, std::regex(R"(^\(uint32 (\d+),)"))) {
    layout.revision = static_cast<unsigned>(std::stoul(revision[1]));
  }
  // Picks each child whose first property is its label; the id is the numeric bus id, not the
  // spec's text id.
  const std::regex entry(R"(<\((\d+), \{'label': <'([^']*)'>)");
  for (auto it = std::sregex_iterator(layout.printed.begin(), layout.printed.end(), entry);
       it != std::sregex_iterator(); ++it) {
    layout.entries.emplace_back(std::stoi((*it)[1]), (*it)[2]);
  }
  return layout;
}

// Each row changes the icon's settings from the row before (the first makes
// the icon) and names the signals a host must hear of it: only those whose
// value changed, once each. What the host then reads follows from the row.
TEST(Tray, StatusNotifierItemUpdateReachesTheHostWithOneSignalPerChange) {
  if (g_tray != TrayHost::kStatusNotifier) GTEST_SKIP() << "needs a StatusNotifierWatcher";
  using trellis::app::RgbaImage;
  // Two pixels of distinct channels, as 2 x 1 and as 1 x 2: the bytes go out
  // as ARGB, and a new size of the same bytes is a new icon.
  const std::vector<std::uint8_t> rgba{0x10, 0x20, 0x30, 0x80, 0xff, 0x01, 0x02, 0x03};
  // The same 8 bytes, read as 2 × 1 and as 1 × 2.
  const RgbaImage wide = std::move(RgbaImage::owned(rgba, 2, 1)).value();
  const RgbaImage tall = std::move(RgbaImage::owned(rgba, 1, 2)).value();
  // Each pixel with its alpha moved first: 0x10, 0x20, 0x30, 0x80 goes out as 0x80, 0x10, 0x20,
  // 0x30.
  const std::string argb = "[byte 0x80, 0x10, 0x20, 0x30, 0x03, 0xff, 0x01, 0x02]";
  const auto pixmaps_of = [&](const RgbaImage* icon) -> std::string {
    // With no picture the pixmap property is an empty typed array.
    if (icon == nullptr) return "(<@a(iiay) []>,)";
    return "(<[(" + std::to_string(icon->width()) + ", " + std::to_string(icon->height()) + ", " + argb + ")]>,)";
  };
  // (id, label) of each menu's items; the second is the first again.
  const std::vector<std::vector<std::pair<std::string, std::string>>> menus{
      {{"quit", "Quit the test"}},
      {{"quit", "Quit the test"}},
      {{"page-item", "From the page"}, {"second", "Second"}},
      {{"last", "Last"}},
  };
  // A row's menu index meaning no menu at all.
  constexpr int kNoMenu = -1;
  struct Row {
    const char* what;
    const RgbaImage* icon;
    std::optional<std::string> tooltip;
    std::optional<std::string> title;
    int menu;
    bool visible;
    std::vector<std::string> signals;
  };
  const Row rows[] = {
      {"made with every setting", &wide, "Boards", "Quillmoor", 0, true, {}},
      {"the same settings, the same menu from a new peer", &wide, "Boards", "Quillmoor", 1, true, {}},
      {"tooltip", &wide, "Two boards", "Quillmoor", 1, true, {"NewToolTip"}},
      {"title", &wide, "Two boards", "Quillmoor boards", 1, true, {"NewTitle"}},
      {"the same pixels in a new size", &tall, "Two boards", "Quillmoor boards", 1, true, {"NewIcon"}},
      {"no picture", nullptr, "Two boards", "Quillmoor boards", 1, true, {"NewIcon"}},
      {"hidden", nullptr, "Two boards", "Quillmoor boards", 1, false, {"NewStatus Passive"}},
      {"shown", nullptr, "Two boards", "Quillmoor boards", 1, true, {"NewStatus Active"}},
      {"another menu", nullptr, "Two boards", "Quillmoor boards", 2, true, {"LayoutUpdated 2 0"}},
      {"no menu", nullptr, "Two boards", "Quillmoor boards", kNoMenu, true, {"LayoutUpdated 3 0"}},
      {"everything at once", &wide, std::nullopt, std::nullopt, 3, false,
       {"LayoutUpdated 4 0", "NewIcon", "NewStatus Passive", "NewTitle", "NewToolTip"}},
      {"empty texts read as no texts", &wide, "", "", 3, false, {}},
  };

  FakeHost host(*g_backend);
  host.run([&](FakeHost& h) {
    std::unique_ptr<trellis::backend::MenuPeer> menu;
    std::unique_ptr<trellis::backend::TrayPeer> tray;
    std::string service;
    ExportedLayout before;
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      // All work on the backend for a row happens in one loop task: build the row's menu if any,
      // then create or update the tray.
      auto applied = h.on_loop([&]() -> trellis::Result<void, trellis::backend::BackendError> {
        std::unique_ptr<trellis::backend::MenuPeer> next;
        if (row.menu != kNoMenu) {
          trellis::backend::MenuSpec blueprint;
          for (const auto& [id, text] : menus[static_cast<std::size_t>(row.menu)]) {
            blueprint.items.push_back({id, text, true, std::nullopt});
          }
          next = std::move(g_backend->create_menu(blueprint)).value();
        }
        // Aggregate order: id, icon, tooltip, title, menu; the menu pointer is null for kNoMenu.
        trellis::backend::TraySpec blueprint{"1", row.icon, row.tooltip, row.title, next.get()};
        trellis::Result<void, trellis::backend::BackendError> done{};
        // The first row makes the icon, which takes no visibility argument; its visible column is
        // true to match.
        if (!tray) {
          auto made = g_backend->create_tray_icon(blueprint);
          // A failed creation ends the task with the backend's error.
          if (!made) return trellis::Err(made.error());
          tray = std::move(made).value();
        } else {
          done = tray->update(blueprint, row.visible);
        }
        // As the core does: the icon's previous menu goes once it has the new one.
        menu = std::move(next);
        return done;
      });
      ASSERT_TRUE(applied) << applied.error().message;
      // The service name is looked up once, after the first row makes the item.
      if (service.empty()) service = registered_service();
      ASSERT_FALSE(service.empty()) << printed_items();

      // An absent title or tooltip reads as an empty string, the same as an empty one, which is
      // why the last row sends nothing.
      EXPECT_EQ(item_property(service, "Title"), "(<'" + row.title.value_or("") + "'>,)");
      EXPECT_EQ(item_property(service, "Status"), row.visible ? "(<'Active'>,)" : "(<'Passive'>,)");
      EXPECT_EQ(item_property(service, "ToolTip"), "(<('', @a(iiay) [], '" + row.tooltip.value_or("") + "', '')>,)");
      // The pixmap follows the icon's size: wide reads 2, 1 and tall 1, 2, over the same bytes.
      EXPECT_EQ(item_property(service, "IconPixmap"), pixmaps_of(row.icon));
      // The reads above were answered after every signal of the update went
      // out, so the watcher has heard them all by now.
      std::vector<std::string> expected = row.signals;
      // The row's list is sorted before comparing with what take_item_signals returns.
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(take_item_signals(), expected);

      const ExportedLayout layout = exported_layout(service);
      std::vector<std::string> labels;
      for (const auto& entry : layout.entries) labels.push_back(entry.second);
      std::vector<std::string> expected_labels;
      if (row.menu != kNoMenu) {
        for (const auto& item : menus[static_cast<std::size_t>(row.menu)]) expected_labels.push_back(item.second);
      }
      EXPECT_EQ(labels, expected_labels) << layout.printed;
      // A row replaced the menu exactly when it expects a LayoutUpdated signal.
      const bool replaced = std::any_of(expected.begin(), expected.end(),
                                        [](const std::string& signal) { return signal.starts_with("LayoutUpdated"); });
      if (before.revision == 0) {
        EXPECT_EQ(layout.revision, 1u) << layout.printed;
      } else {
        // After the first row the revision rises by one per replacement: "another menu" goes from
        // 1 to 2, "no menu" to 3, "everything at once" to 4.
        EXPECT_EQ(layout.revision, before.revision + (replaced ? 1 : 0)) << layout.printed;
        if (!replaced) {
          // The second row swaps in a new peer with the same items and sends no signal, so the ids
          // a host holds stay valid.
          EXPECT_EQ(layout.entries, before.entries) << "an unchanged menu keeps its ids";
        }
      }
      // A host's click on an item of a replaced menu reaches nothing; one on
      // the current menu reports the item's id.
      h.on_loop([&] { h.menu_selections.clear(); });
      // Clicks on the old ids must select nothing, so the check below only passes if the new menu
      // does not reuse them.
      if (replaced) {
        for (const auto& entry : before.entries) {
          call_item(service, ItemObject::kMenu, "com.canonical.dbusmenu.Event",
                    {std::to_string(entry.first), "clicked", "<''>", "0"});
        }
      }
      std::vector<std::string> expected_selections;
      // A click on the first current entry reports that entry's spec id.
      if (!layout.entries.empty()) {
        call_item(service, ItemObject::kMenu, "com.canonical.dbusmenu.Event",
                  {std::to_string(layout.entries.front().first), "clicked", "<''>", "0"});
        expected_selections.push_back(menus[static_cast<std::size_t>(row.menu)].front().first);
      }
      EXPECT_EQ(h.on_loop([&] { return h.menu_selections; }), expected_selections);
      // Kept for the next row's comparison.
      before = layout;
    }
    h.on_loop([&] {
      tray.reset();
      menu.reset();
    });
  });
}

// A page-made menu with an entry of every kind. Depth first, the entries
// take the ids 1 to 7.
enum TreeEntry : int { kBoards = 1, kOpen, kDone, kExport, kSeparator, kCopy, kArchive };

// The spec holds the icon by pointer, so the icon must outlive its use; done sets the check item's
// state.
trellis::backend::MenuSpec tree_menu(const trellis::app::RgbaImage& icon, bool done) {
  using Item = trellis::backend::MenuItemSpec;
  const auto entry = [](const char* id, const char* text, Item::Kind kind) {
    Item item{id, text, true, std::nullopt};
    item.kind = kind;
    return item;
  };
  Item boards = entry("boards", "Boards", Item::Kind::kSubmenu);
  // The underscore is part of the label, and the exported label doubles it.
  boards.items.push_back(entry("open", "Open_board", Item::Kind::kItem));
  boards.items.back().accelerator = "CmdOrCtrl+O";
  Item check = entry("done", "Show done", Item::Kind::kCheck);
  check.accelerator = "Ctrl+Shift+F5";
  check.checked = done;
  Item picture = entry("export", "Export", Item::Kind::kIcon);
  picture.icon = &icon;
  // "Alt++" is Alt with the plus key, exported as 'plus'.
  picture.accelerator = "Alt++";
  Item separator = entry("separator", "", Item::Kind::kPredefined);
  separator.predefined = "separator";
  Item copy = entry("copy", "", Item::Kind::kPredefined);
  copy.predefined = "copy";
  Item archive = entry("archive", "Archive", Item::Kind::kItem);
  archive.enabled = false;
  // A key name GDK does not know leaves the item with no shortcut.
  archive.accelerator = "Ctrl+NoSuchKey";
  // Six top-level entries, with open nested in boards, which gives the depth-first ids 1 to 7 of
  // TreeEntry.
  return trellis::backend::MenuSpec{{boards, check, picture, separator, copy, archive}};
}

// The tray icon showing tree_menu, and its item's bus name.
struct TreeTray {
  std::unique_ptr<trellis::backend::MenuPeer> menu;
  std::unique_ptr<trellis::backend::TrayPeer> tray;
  std::string service;
};

// Builds the menu and tray on the loop, then reads the registered service off it; the caller's
// icon must outlive the tray.
TreeTray show_tree_menu(FakeHost& h, const trellis::app::RgbaImage& icon) {
  TreeTray shown = h.on_loop([&] {
    TreeTray made;
    made.menu = std::move(g_backend->create_menu(tree_menu(icon, false))).value();
    trellis::backend::TraySpec blueprint{"1", &icon, std::nullopt, std::nullopt, made.menu.get()};
    made.tray = std::move(g_backend->create_tray_icon(blueprint)).value();
    return made;
  });
  shown.service = registered_service();
  return shown;
}

std::string call_menu(const TreeTray& shown, const std::string& method, const std::vector<std::string>& args) {
  return call_item(shown.service, ItemObject::kMenu, "com.canonical.dbusmenu." + method, args);
}

// The nodes of a printed layout in print order (depth first): each id with
// the text of its properties, "'label': <'Boards'>, 'enabled': <true>".
std::vector<std::pair<int, std::string>> layout_nodes(const std::string& printed) {
  std::vector<std::pair<int, std::string>> nodes;
  // Matches "(id, {props})", allowing the "@a{sv} " type a printed empty dictionary carries; the
  // props are the text up to the first closing brace.
  const std::regex node(R"(\((\d+), (?:@a\{sv\} )?\{([^}]*)\})");
  for (auto it = std::sregex_iterator(printed.begin(), printed.end(), node); it != std::sregex_iterator(); ++it) {
    nodes.emplace_back(std::stoi((*it)[1]), (*it)[2]);
  }
  return nodes;
}

std::vector<int> ids_of(const std::vector<std::pair<int, std::string>>& nodes) {
  std::vector<int> ids;
  for (const auto& node : nodes) ids.push_back(node.first);
  return ids;
}

std::string properties_of(const std::vector<std::pair<int, std::string>>& nodes, int id) {
  for (const auto& node : nodes) {
    if (node.first == id) return node.second;
  }
  // A text no property can match, naming the missing id in the failure message.
  return "no node " + std::to_string(id);
}

TEST(Tray, StatusNotifierMenuExportsTheTreeWithEachKindsProperties) {
  if (g_tray != TrayHost::kStatusNotifier) GTEST_SKIP() << "needs a StatusNotifierWatcher";
  FakeHost host(*g_backend);
  host.run([&](FakeHost& h) {
    const auto icon = test_icon();
    TreeTray shown = show_tree_menu(h, icon);
    ASSERT_FALSE(shown.service.empty()) << printed_items();

    const std::string printed = call_menu(shown, "GetLayout", {"0", "-1", "[]"});
    const auto nodes = layout_nodes(printed);
    // Depth-first print order, root 0 first, matches TreeEntry.
    EXPECT_EQ(ids_of(nodes), (std::vector<int>{0, kBoards, kOpen, kDone, kExport, kSeparator, kCopy, kArchive}))
        << printed;
    // The icon item's data must start with these bytes, and the trailing comma requires more after
    // them.
    const std::string png_signature = "'icon-data': <[byte 0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a,";
    struct Row {
      int id;
      const char* what;
      std::vector<std::string> has;
      std::vector<std::string> lacks;
    };
    const Row rows[] = {
        {0, "the root", {"'children-display': <'submenu'>"}, {"'label'"}},
        {kBoards, "a submenu", {"'label': <'Boards'>", "'enabled': <true>", "'children-display': <'submenu'>"},
         {"'toggle-type'", "'type'"}},
        {kOpen, "an item, its underscore doubled and its accelerator as a shortcut",
         {"'label': <'Open__board'>", "'enabled': <true>", "'shortcut': <[['Control', 'o']]>"},
         {"'children-display'", "'toggle-type'", "'icon-data'"}},
        {kDone, "a check item",
         {"'label': <'Show done'>", "'toggle-type': <'checkmark'>", "'toggle-state': <0>",
          "'shortcut': <[['Control', 'Shift', 'F5']]>"},
         {"'children-display'"}},
        {kExport, "an icon item, its accelerator the plus key",
         {"'label': <'Export'>", png_signature, "'shortcut': <[['Alt', 'plus']]>"}, {"'toggle-type'"}},
        {kSeparator, "the separator", {"'type': <'separator'>"}, {"'label'", "'toggle-type'"}},
        {kCopy, "a predefined item with its standard label", {"'label': <'Copy'>", "'enabled': <true>"},
         {"'type'", "'toggle-type'", "'children-display'"}},
        {kArchive, "a disabled item, its accelerator's key unknown to GDK",
         {"'label': <'Archive'>", "'enabled': <false>"}, {"'shortcut'"}},
    };
    for (const Row& row : rows) {
      const std::string properties = properties_of(nodes, row.id);
      for (const auto& wanted : row.has) EXPECT_NE(properties.find(wanted), std::string::npos) << row.what << ": " << properties;
      for (const auto& unwanted : row.lacks) EXPECT_EQ(properties.find(unwanted), std::string::npos) << row.what << ": " << properties;
    }

    // A parent id gives its subtree, a depth cuts the levels below it.
    struct Part {
      const char* what;
      std::vector<std::string> args;
      std::vector<int> ids;
    };
    // Depth 0 gives the parent alone, depth 1 the root's children without open, and -1 everything
    // below the parent.
    const Part parts[] = {
        {"the submenu's subtree", {std::to_string(kBoards), "-1", "[]"}, {kBoards, kOpen}},
        {"the root alone", {"0", "0", "[]"}, {0}},
        {"the submenu alone", {std::to_string(kBoards), "0", "[]"}, {kBoards}},
        {"one level", {"0", "1", "[]"}, {0, kBoards, kDone, kExport, kSeparator, kCopy, kArchive}},
        {"two levels", {"0", "2", "[]"}, {0, kBoards, kOpen, kDone, kExport, kSeparator, kCopy, kArchive}},
        {"an item", {std::to_string(kDone), "-1", "[]"}, {kDone}},
    };
    for (const Part& part : parts) {
      const std::string layout = call_menu(shown, "GetLayout", part.args);
      EXPECT_EQ(ids_of(layout_nodes(layout)), part.ids) << part.what << ": " << layout;
    }
    // A parent id with no entry makes GetLayout fail.
    EXPECT_TRUE(call_menu(shown, "GetLayout", {"99", "-1", "[]"}).starts_with("failed")) << "an unknown parent";

    // Only the properties asked for.
    const auto named = layout_nodes(call_menu(shown, "GetLayout", {"0", "-1", "['label', 'toggle-state']"}));
    EXPECT_EQ(properties_of(named, kDone), "'label': <'Show done'>, 'toggle-state': <0>");
    // The separator has neither asked-for property, so its dictionary is empty.
    EXPECT_EQ(properties_of(named, kSeparator), "");
    // Ids 3, 5 and 99: the unknown 99 is left out, and the separator still comes back though it
    // has no toggle-type.
    const std::string group = call_menu(shown, "GetGroupProperties", {"[3, 5, 99]", "['toggle-type']"});
    EXPECT_EQ(ids_of(layout_nodes(group)), (std::vector<int>{kDone, kSeparator})) << group;
    EXPECT_EQ(properties_of(layout_nodes(group), kDone), "'toggle-type': <'checkmark'>") << group;
    // AboutToShow replies false: the menu needs no update before it shows.
    EXPECT_EQ(call_menu(shown, "AboutToShow", {std::to_string(kBoards)}), "(false,)\n");

    h.on_loop([&] {
      shown.tray.reset();
      shown.menu.reset();
    });
  });
}

// Each row is a host's event on one entry, after the rows before it: what
// the host then reports and the check item's state that it reads after.
TEST(Tray, StatusNotifierMenuEventsActAsChoosingTheItem) {
  if (g_tray != TrayHost::kStatusNotifier) GTEST_SKIP() << "needs a StatusNotifierWatcher";
  struct Row {
    const char* what;
    int id;
    const char* event;
    std::vector<std::string> reported;
    int done_state;
  };
  // A click reports an id only for plain, check and icon items that are enabled; each click on
  // done flips its state 0, 1, 0, then 1 again, and a hover does not.
  const Row rows[] = {
      {"a submenu", kBoards, "clicked", {}, 0},
      {"an item in the submenu", kOpen, "clicked", {"open"}, 0},
      {"a check item flips on", kDone, "clicked", {"done"}, 1},
      {"and off again", kDone, "clicked", {"done"}, 0},
      {"a check item hovered", kDone, "hovered", {}, 0},
      {"an icon item", kExport, "clicked", {"export"}, 0},
      {"the separator", kSeparator, "clicked", {}, 0},
      {"a predefined item acts natively and reports nothing", kCopy, "clicked", {}, 0},
      {"a disabled item", kArchive, "clicked", {}, 0},
      {"the check item once more", kDone, "clicked", {"done"}, 1},
  };
  FakeHost host(*g_backend);
  host.run([&](FakeHost& h) {
    const auto icon = test_icon();
    TreeTray shown = show_tree_menu(h, icon);
    ASSERT_FALSE(shown.service.empty()) << printed_items();
    // Drops the signals of the creation, so each row sees only its own.
    take_item_signals();
    int done_state = 0;
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      h.on_loop([&] { h.menu_selections.clear(); });
      call_menu(shown, "Event", {std::to_string(row.id), row.event, "<''>", "0"});
      // The event was handled on the loop before the next task there.
      EXPECT_EQ(h.on_loop([&] { return h.menu_selections; }), row.reported);
      const auto nodes = layout_nodes(call_menu(shown, "GetLayout", {"0", "-1", "[]"}));
      const std::string state = "'toggle-state': <" + std::to_string(row.done_state) + ">";
      EXPECT_NE(properties_of(nodes, kDone).find(state), std::string::npos) << properties_of(nodes, kDone);
      std::vector<std::string> signals;
      // A changed toggle state sends one ItemsPropertiesUpdated for entry 3 with the new value; an
      // unchanged one sends nothing.
      if (row.done_state != done_state) {
        signals.push_back("ItemsPropertiesUpdated [(3, {'toggle-state': <" + std::to_string(row.done_state) +
                          ">})] []");
      }
      EXPECT_EQ(take_item_signals(), signals);
      done_state = row.done_state;
    }

    // A group's events are each delivered; its unknown ids come back.
    h.on_loop([&] { h.menu_selections.clear(); });
    // The group's known events act in order, 4 then 2, giving export then open; the unknown 99
    // comes back in the reply.
    EXPECT_EQ(call_menu(shown, "EventGroup",
                        {"[(4, 'clicked', <''>, 0), (99, 'clicked', <''>, 0), (2, 'clicked', <''>, 0)]"}),
              "([99],)\n");
    EXPECT_EQ(h.on_loop([&] { return h.menu_selections; }), (std::vector<std::string>{"export", "open"}));
    // A single Event for an unknown id fails outright.
    EXPECT_TRUE(call_menu(shown, "Event", {"99", "clicked", "<''>", "0"}).starts_with("failed"));

    // The core follows a chosen check item with a menu of the new state:
    // to the host that is the menu it has, under the same ids.
    const std::string before = call_menu(shown, "GetLayout", {"0", "-1", "[]"});
    auto updated = h.on_loop([&] {
      auto next = std::move(g_backend->create_menu(tree_menu(icon, true))).value();
      trellis::backend::TraySpec blueprint{"1", &icon, std::nullopt, std::nullopt, next.get()};
      auto done = shown.tray->update(blueprint, true);
      // The old menu peer goes only once the tray holds the new one.
      shown.menu = std::move(next);
      return done;
    });
    ASSERT_TRUE(updated) << updated.error().message;
    // Same ids, same properties and no signal: to the host nothing changed.
    EXPECT_EQ(call_menu(shown, "GetLayout", {"0", "-1", "[]"}), before);
    EXPECT_EQ(take_item_signals(), std::vector<std::string>{});

    h.on_loop([&] {
      shown.tray.reset();
      shown.menu.reset();
    });
  });
}

// --- Bridge and assets -----------------------------------------------------

// Calls the bridge both ways with good and unreadable calls, fetches a
// missing asset, and reports everything through one last message.
constexpr std::string_view kBridgePage = R"(<!doctype html><html><body><script>
const key = "test-key";
async function request(command, headers, body) {
  try {
    const answer = await fetch("trellis-ipc://localhost/" + encodeURIComponent(command),
                               {method: "POST", headers, body});
    return {status: answer.status, response: answer.headers.get("Trellis-Response"), body: await answer.text()};
  } catch (e) {
    return {failed: String(e)};
  }
}
async function message(text) {
  try { return {reply: await window.webkit.messageHandlers.trellis.postMessage(text)}; }
  catch (e) { return {failed: String(e)}; }
}
(async () => {
  const good = {"Trellis-Invoke-Key": key, "Trellis-Callback": "11", "Trellis-Error": "12",
                "Content-Type": "application/json"};
  const results = {};
  results.request = await request("my_custom_command", good, '{"a":1}');
  results.request_without_key = await request("my_custom_command",
      {"Trellis-Callback": "11", "Trellis-Error": "12", "Content-Type": "application/json"}, "{}");
  results.request_bad_json = await request("my_custom_command", good, "{not json");
  results.message = await message(JSON.stringify({cmd: "my_custom_command", callback: 21, error: 22, key,
                                                  payload: {b: 2}}));
  results.message_unreadable = await message("{not json");
  results.request_unanswered = await request("unanswered", good, "{}");
  results.message_unanswered = await message(JSON.stringify({cmd: "unanswered", callback: 23, error: 24, key,
                                                             payload: {}}));
  results.request_bytes = await request("my_custom_command",
      {...good, "Content-Type": "application/octet-stream"}, new Uint8Array([0, 1, 255]));
  if (location.protocol === "trellis:") {
    const missing = await fetch("trellis://localhost/missing.txt");
    results.asset = {status: missing.status, type: missing.headers.get("Content-Type"), body: await missing.text()};
  }
  window.webkit.messageHandlers.trellis.postMessage(JSON.stringify({cmd: "report", callback: 31, error: 32, key,
                                                                   payload: results}));
})();
</script></body></html>)";

// Opens a window on url, waits up to 30 s for the page's final "report" call, copies the calls out
// on the loop and closes the window. The report is parsed without exceptions, so unreadable JSON
// gives a discarded value and a missing report gives null.
nlohmann::json run_bridge_page(FakeHost& h, const std::string& url, std::vector<trellis::backend::PageCallMessage>& calls) {
  auto window = open_window(h, main_config("Desktop test bridge"), url);
  const bool reported = eventually(
      [&] {
        return h.on_loop([&] { return !h.page_calls.empty() && h.page_calls.back().command == "report"; });
      },
      std::chrono::seconds(30));
  EXPECT_TRUE(reported);
  calls = h.on_loop([&] { return h.page_calls; });
  // Closed on the loop before any check, so a failed expectation leaves no window open.
  h.on_loop([&] { window.reset(); });
  if (!reported) return nullptr;
  const auto* json = std::get_if<trellis::backend::PageCallMessage::Json>(&calls.back().arguments);
  if (json == nullptr) return nullptr;
  return nlohmann::json::parse(json->text, nullptr, false);
}

void expect_bridge_answers(const nlohmann::json& results) {
  ASSERT_TRUE(results.is_object()) << results.dump();
  // The host answers my_custom_command with the string "answered my_custom_command"; a request's
  // body is that string as JSON text, hence the quotes.
  EXPECT_EQ(results["request"]["status"], 200) << results.dump();
  EXPECT_EQ(results["request"]["response"], "ok");
  EXPECT_EQ(results["request"]["body"], "\"answered my_custom_command\"");
  EXPECT_EQ(results["request_bytes"]["status"], 200) << results.dump();
  // A request without the invoke key and one with bad JSON both get status 400 and
  // Trellis-Response "error".
  for (const char* unreadable : {"request_without_key", "request_bad_json"}) {
    EXPECT_EQ(results[unreadable]["status"], 400) << unreadable << results.dump();
    EXPECT_EQ(results[unreadable]["response"], "error") << unreadable;
  }
  // A posted message's reply is itself a JSON text with ok and payload.
  const auto reply = nlohmann::json::parse(results["message"]["reply"].get<std::string>(), nullptr, false);
  EXPECT_EQ(reply["ok"], true) << results.dump();
  EXPECT_EQ(reply["payload"], "answered my_custom_command");
  const auto refused =
      nlohmann::json::parse(results["message_unreadable"]["reply"].get<std::string>(), nullptr, false);
  EXPECT_EQ(refused["ok"], false) << results.dump();
  // A dropped call settles the page's side as a failure: nothing hangs.
  EXPECT_TRUE(results["request_unanswered"].contains("failed")) << results.dump();
  EXPECT_TRUE(results["message_unanswered"].contains("failed")) << results.dump();
}

// Only the readable calls (three answered, two dropped) and the report reach
// the host: a request names the page's origin as the caller, a posted
// message the page itself.
void expect_host_calls(const std::vector<trellis::backend::PageCallMessage>& calls, const std::string& origin,
                       const std::string& page_url) {
  // Six calls in page order: the request, the message, the unanswered request, the unanswered
  // message, the byte request and the report; the three unreadable calls never reach the host.
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0].command, "my_custom_command");
  EXPECT_EQ(calls[0].transport, Transport::kRequest);
  EXPECT_EQ(calls[0].callback_id, 11u);
  EXPECT_EQ(calls[0].error_id, 12u);
  EXPECT_EQ(calls[0].invoke_key, "test-key");
  // A request names the origin with a trailing slash; a posted message names the page's full URL.
  EXPECT_EQ(calls[0].caller_url, origin + "/");
  EXPECT_EQ(calls[0].window_label, "main");
  EXPECT_EQ(calls[1].command, "my_custom_command");
  EXPECT_EQ(calls[1].transport, Transport::kPostedMessage);
  EXPECT_EQ(calls[1].callback_id, 21u);
  EXPECT_EQ(calls[1].caller_url, page_url);
  // The octet-stream body arrives as raw bytes, not as JSON.
  const auto* bytes = std::get_if<trellis::backend::PageCallMessage::Raw>(&calls[4].arguments);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes->bytes, (std::vector<std::uint8_t>{0, 1, 255}));
  EXPECT_EQ(calls[4].caller_url, origin + "/");
}

// Arguments nested to the limit and one level past it, by request and by
// message: the same answer either way.
constexpr std::string_view kNestingPage = R"(<!doctype html><html><body><script>
const nest = (depth) => "[".repeat(depth) + "]".repeat(depth);
const headers = {"Trellis-Invoke-Key": "test-key", "Trellis-Callback": "1", "Trellis-Error": "2",
                 "Content-Type": "application/json"};
const post = (cmd, payload) => window.webkit.messageHandlers.trellis.postMessage(
    '{"cmd":"' + cmd + '","callback":3,"error":4,"key":"test-key","payload":' + payload + '}');
(async () => {
  const results = {};
  for (const depth of [512, 513]) {
    const answer = await fetch("trellis-ipc://localhost/my_custom_command",
                               {method: "POST", headers, body: nest(depth)});
    results["request_" + depth] = {status: answer.status, body: JSON.parse(await answer.text())};
    results["message_" + depth] = JSON.parse(await post("my_custom_command", nest(depth)));
  }
  post("report", JSON.stringify(results));
})();
</script></body></html>)";

TEST(Bridge, BothTransportsMeasureNestingAlike) {
  FakeHost host(*g_backend);
  host.assets["/nesting.html"] = {200, "text/html", bytes_of(kNestingPage)};
  host.run([&](FakeHost& h) {
    auto window = open_window(h, main_config("Desktop test nesting"), "trellis://localhost/nesting.html");
    const bool reported = eventually(
        [&] { return h.on_loop([&] { return !h.page_calls.empty() && h.page_calls.back().command == "report"; }); },
        std::chrono::seconds(30));
    ASSERT_TRUE(reported);
    const auto calls = h.on_loop([&] { return h.page_calls; });
    h.on_loop([&] { window.reset(); });
    // The calls at the limit reach the host as sent; those past it do not.
    ASSERT_EQ(calls.size(), 3u);
    // 512 opening brackets then 512 closing ones, as the page's nest(512) builds them.
    const std::string at_limit = std::string(512, '[') + std::string(512, ']');
    for (std::size_t i = 0; i < 2; ++i) {
      const auto* json = std::get_if<trellis::backend::PageCallMessage::Json>(&calls[i].arguments);
      ASSERT_NE(json, nullptr);
      EXPECT_EQ(json->text, at_limit);
    }
    // The page fetches before it posts, so the request comes first.
    EXPECT_EQ(calls[0].transport, Transport::kRequest);
    const auto* report = std::get_if<trellis::backend::PageCallMessage::Json>(&calls[2].arguments);
    ASSERT_NE(report, nullptr);
    const auto results = nlohmann::json::parse(report->text, nullptr, false);
    const std::string too_deep = "the arguments are nested deeper than 512 levels";
    // Both transports answer alike at depth 512 and refuse depth 513 with the same text.
    EXPECT_EQ(results["request_512"], (nlohmann::json{{"status", 200}, {"body", "answered my_custom_command"}}));
    EXPECT_EQ(results["message_512"], (nlohmann::json{{"ok", true}, {"payload", "answered my_custom_command"}}));
    EXPECT_EQ(results["request_513"], (nlohmann::json{{"status", 400}, {"body", too_deep}}));
    EXPECT_EQ(results["message_513"], (nlohmann::json{{"ok", false}, {"payload", too_deep}}));
    EXPECT_EQ(calls[1].transport, Transport::kPostedMessage);
  });
}

TEST(Bridge, BothTransportsAnswerTheAppsOwnPage) {
  FakeHost host(*g_backend);
  host.assets["/bridge.html"] = {200, "text/html", bytes_of(kBridgePage)};
  host.run([&](FakeHost& h) {
    std::vector<trellis::backend::PageCallMessage> calls;
    const auto results = run_bridge_page(h, "trellis://localhost/bridge.html", calls);
    expect_bridge_answers(results);
    expect_host_calls(calls, "trellis://localhost", "trellis://localhost/bridge.html");
    // The missing asset gets status 500 and a plain-text body naming the path without its leading
    // slash.
    EXPECT_EQ(results["asset"]["status"], 500) << results.dump();
    EXPECT_EQ(results["asset"]["type"], "text/plain");
    EXPECT_EQ(results["asset"]["body"], "asset not found: missing.txt");
  });
}

TEST(Bridge, BothTransportsAnswerARemotePage) {
  LoopbackServer server{std::string(kBridgePage)};
  // The server must have a non-zero port before its origin is built from it.
  ASSERT_TRUE(server.port() != 0);
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
  FakeHost host(*g_backend);
  host.run([&](FakeHost& h) {
    std::vector<trellis::backend::PageCallMessage> calls;
    // The page lives under /api/, so a message's caller URL differs from a request's origin.
    const auto results = run_bridge_page(h, origin + "/api/", calls);
    expect_bridge_answers(results);
    expect_host_calls(calls, origin, origin + "/api/");
  });
}

// A 1 x 1 ICO of one 32-bit BMP entry: blue, opaque.
std::vector<std::uint8_t> one_pixel_ico() {
  std::vector<std::uint8_t> file{0, 0, 1, 0, 1, 0,                                // header: one entry
                                 1, 1, 0, 0, 1, 0, 32, 0, 48, 0, 0, 0, 22, 0, 0, 0};  // 1 x 1, 48 bytes at 22
  const std::uint8_t info[40] = {40, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 32, 0};
  file.insert(file.end(), info, info + 40);
  file.insert(file.end(), {255, 0, 0, 255});  // BGRA
  file.insert(file.end(), {0, 0, 0, 0});      // the AND mask, one padded row
  return file;
}

TEST(PageCommands, MonitorsWindowFactsTogglesPopupsAndIco) {
  FakeHost host(*g_backend);
  host.assets["/index.html"] = {200, "text/html", bytes_of("<html><body>facts</body></html>")};
  host.run([&](FakeHost& h) {
    auto window = open_window(h, main_config("Desktop facts"), "trellis://localhost/index.html");
    ASSERT_FALSE(x_window_by_title("Desktop facts").empty());
    // At least one monitor, with a non-zero width and a scale of at least 1.
    auto monitors = h.on_loop([&] { return g_backend->monitors(); });
    ASSERT_TRUE(monitors) << monitors.error().message;
    ASSERT_FALSE(monitors.value().empty());
    EXPECT_GT(monitors.value().front().rect.width, 0u);
    EXPECT_GE(monitors.value().front().scale_factor, 1.0);

    // The inner size settles to the configured 1200 × 760 once the window is mapped.
    EXPECT_TRUE(eventually([&] {
      auto facts = h.on_loop([&] { return window->facts(); });
      return facts && facts.value().inner.width == 1200 && facts.value().inner.height == 760;
    }));
    auto facts = h.on_loop([&] { return window->facts(); });
    ASSERT_TRUE(facts) << facts.error().message;
    EXPECT_EQ(facts.value().title, "Desktop facts");
    EXPECT_TRUE(facts.value().resizable);
    EXPECT_FALSE(facts.value().maximized);
    // The frame's decorations make the outer width at least the inner width.
    EXPECT_GE(facts.value().outer.width, facts.value().inner.width);

    // Two toggles: maximized, then back again.
    ASSERT_TRUE(h.on_loop([&] { return window->toggle_maximize(); }));
    EXPECT_TRUE(eventually([&] { return h.on_loop([&] { return window->facts().value().maximized; }); }));
    ASSERT_TRUE(h.on_loop([&] { return window->toggle_maximize(); }));
    EXPECT_TRUE(eventually([&] { return !h.on_loop([&] { return window->facts().value().maximized; }); }));

    trellis::backend::MenuSpec blueprint;
    blueprint.items.push_back({"open", "Open", true, std::nullopt});
    std::unique_ptr<trellis::backend::MenuPeer> menu = h.on_loop([&] {
      auto made = g_backend->create_menu(blueprint);
      return made ? std::move(made).value() : nullptr;
    });
    ASSERT_NE(menu, nullptr);
    // A popup on the window at (40, 40) must succeed; the menu is destroyed right after.
    auto shown = h.on_loop([&] { return window->popup(*menu, trellis::backend::PhysicalPoint{40, 40}); });
    EXPECT_TRUE(shown) << (shown ? "" : shown.error().message);
    h.on_loop([&] { menu.reset(); });

    // A menu bar of a submenu with a check item and a separator.
    trellis::backend::MenuSpec bar_spec;
    trellis::backend::MenuItemSpec file{"file", "File", true, std::nullopt};
    file.kind = trellis::backend::MenuItemSpec::Kind::kSubmenu;
    trellis::backend::MenuItemSpec wrap{"wrap", "Wrap", true, std::nullopt};
    wrap.kind = trellis::backend::MenuItemSpec::Kind::kCheck;
    trellis::backend::MenuItemSpec line{"line", "", true, std::nullopt};
    line.kind = trellis::backend::MenuItemSpec::Kind::kPredefined;
    line.predefined = "separator";
    file.items = {wrap, line};
    bar_spec.items.push_back(file);
    std::unique_ptr<trellis::backend::MenuPeer> bar = h.on_loop([&] {
      auto made = g_backend->create_menu(bar_spec);
      return made ? std::move(made).value() : nullptr;
    });
    ASSERT_NE(bar, nullptr);
    // With the bar set, the webview starts below it and is shorter than the inner area.
    auto set = h.on_loop([&] { return window->set_menu(bar.get()); });
    ASSERT_TRUE(set) << set.error().message;
    EXPECT_TRUE(eventually([&] {
      auto seen = h.on_loop([&] { return window->facts(); });
      return seen && seen.value().webview.y > 0 && seen.value().webview.height < seen.value().inner.height;
    }));
    // nullptr takes the bar off before its peer is destroyed.
    ASSERT_TRUE(h.on_loop([&] { return window->set_menu(nullptr); }));
    h.on_loop([&] { bar.reset(); });

    // 64ull << 20 is 64 MiB, 67108864 bytes, the size limit passed to the decoder.
    auto ico = h.on_loop([&] { return trellis::backend::decode_ico(one_pixel_ico(), 64ull << 20); });
    ASSERT_TRUE(ico) << ico.error().message;
    EXPECT_EQ(ico.value().width, 1u);
    // The file's BGRA bytes come out in RGBA order.
    EXPECT_EQ(ico.value().pixels, (std::vector<std::uint8_t>{0, 0, 255, 255}));
    auto bad = h.on_loop([&] {
      auto cut = one_pixel_ico();
      // Cut to 30 bytes, inside the 40-byte info header, the file must be refused.
      cut.resize(30);
      return trellis::backend::decode_ico(cut, 64ull << 20);
    });
    EXPECT_FALSE(bad);
    h.on_loop([&] { window.reset(); });
  });
}

// --- Window events ---------------------------------------------------------

// The last change of kind T the host heard of window `id`.
template <class T>
std::optional<T> last_change(FakeHost& h, trellis::backend::WindowId id) {
  // Scans from the newest change backwards, skipping other windows and other kinds.
  return h.on_loop([&]() -> std::optional<T> {
    for (auto it = h.changes.rbegin(); it != h.changes.rend(); ++it) {
      if (it->window != id) continue;
      if (const auto* change = std::get_if<T>(&it->change)) return *change;
    }
    return std::nullopt;
  });
}

// The client area's size as xwininfo shows it.
trellis::backend::PhysicalSize x_size(const std::string& id) {
  const auto info = run_command({"xwininfo", "-id", id}).out;
  return {static_cast<std::uint32_t>(field(info, "Width: ")), static_cast<std::uint32_t>(field(info, "Height: "))};
}

// The frame's corner: xwininfo's corner of the client area less the
// decorations the window manager announces (left, right, top, bottom).
std::optional<trellis::backend::PhysicalPosition> x_outer_position(const std::string& id) {
  // sscanf reads left, right and top. A client corner at (155, 148) with extents 5, 5, 28, 5 gives
  // (150, 120).
  const auto info = run_command({"xwininfo", "-id", id}).out;
  const auto extents = run_command({"xprop", "-id", id, "_NET_FRAME_EXTENTS"}).out;
  const auto equals = extents.find(" = ");
  if (equals == std::string::npos) return std::nullopt;
  int left = 0, right = 0, top = 0;
  if (std::sscanf(extents.c_str() + equals + 3, "%d, %d, %d", &left, &right, &top) != 3) return std::nullopt;
  return trellis::backend::PhysicalPosition{field(info, "Absolute upper-left X: ") - left,
                                            field(info, "Absolute upper-left Y: ") - top};
}

TEST(WindowEvents, ResizeMoveAndFocusReachTheHostWithWhatTheServerShows) {
  using trellis::backend::WindowFocusChanged;
  using trellis::backend::WindowMoved;
  using trellis::backend::WindowResized;
  FakeHost host(*g_backend);
  host.run([&](FakeHost& h) {
    auto one = open_window(h, main_config("Desktop events one"), "about:blank", 11);
    const std::string one_id = x_window_by_title("Desktop events one");
    ASSERT_FALSE(one_id.empty());

    // --sync makes xdotool wait until the resize has happened.
    run_command({"xdotool", "windowsize", "--sync", one_id, "900", "640"});
    EXPECT_TRUE(eventually([&] { return x_size(one_id) == trellis::backend::PhysicalSize{900, 640}; }));
    EXPECT_TRUE(eventually([&] {
      auto resized = last_change<WindowResized>(h, 11);
      // The host's last resize must equal the size the server now shows.
      return resized && resized->size == x_size(one_id);
    })) << run_command({"xwininfo", "-id", one_id}).out;

    run_command({"xdotool", "windowmove", "--sync", one_id, "150", "120"});
    std::optional<trellis::backend::PhysicalPosition> seen;
    EXPECT_TRUE(eventually([&] {
      auto moved = last_change<WindowMoved>(h, 11);
      seen = x_outer_position(one_id);
      // The host's last move must equal the frame corner derived from the server.
      return moved && seen && moved->position == *seen;
    })) << run_command({"xwininfo", "-id", one_id}).out;
    ASSERT_TRUE(seen);
    EXPECT_NE(*seen, (trellis::backend::PhysicalPosition{0, 0}));
    // The move did not resize: the last size is still the server's.
    EXPECT_EQ(last_change<WindowResized>(h, 11)->size, x_size(one_id));

    auto two = open_window(h, main_config("Desktop events two"), "about:blank", 12);
    const std::string two_id = x_window_by_title("Desktop events two");
    ASSERT_FALSE(two_id.empty());
    // True when the last focus change the host heard for id says focused.
    const auto focused = [&](trellis::backend::WindowId id) {
      auto change = last_change<WindowFocusChanged>(h, id);
      return change && change->focused;
    };
    const auto active = [] {
      const auto out = run_command({"xdotool", "getactivewindow"}).out;
      return out.substr(0, out.find('\n'));
    };
    // Focus goes to one, to two, then back to one, checking each time that the host heard both
    // sides.
    for (const auto& [to, from, to_id] : {std::tuple{11u, 12u, one_id}, std::tuple{12u, 11u, two_id},
                                          std::tuple{11u, 12u, one_id}}) {
      SCOPED_TRACE(to);
      run_command({"xdotool", "windowactivate", "--sync", to_id});
      EXPECT_TRUE(eventually([&] { return active() == to_id; }));
      EXPECT_TRUE(eventually([&] { return focused(to) && !focused(from); }));
      // The peer of the window that should have focus agrees.
      EXPECT_TRUE(h.on_loop([&] { return (to == 11 ? one : two)->is_focused(); }));
    }
    h.on_loop([&] {
      one.reset();
      two.reset();
    });
  });
}

TEST(WindowEvents, ThemeChangeReachesTheOpenWindows) {
  using trellis::backend::WindowThemeChanged;
  FakeHost host(*g_backend);
  host.run([&](FakeHost& h) {
    auto one = open_window(h, main_config("Desktop theme one"), "about:blank", 21);
    ASSERT_FALSE(x_window_by_title("Desktop theme one").empty());
    // The theme the first window has before any window asks for one.
    const bool dark_before = h.on_loop([&] { return one->facts().value().dark_theme; });
    using trellis::app::Theme;
    // A window that asks for a theme changes the setting for all; the
    // window opened before it reports the change.
    const auto open_asking = [&](const char* title, Theme theme, trellis::backend::WindowId id,
                                 trellis::backend::WindowId earlier) {
      auto config = main_config(title);
      config.theme = theme;
      auto window = open_window(h, config, "about:blank", id);
      EXPECT_TRUE(eventually([&] {
        auto change = last_change<WindowThemeChanged>(h, earlier);
        return change && change->theme == theme;
      })) << title;
      return window;
    };
    // Asks for the opposite of the current theme, so a change must happen.
    auto two = open_asking("Desktop theme two", dark_before ? Theme::kLight : Theme::kDark, 22, 21);
    EXPECT_EQ(h.on_loop([&] { return one->facts().value().dark_theme; }), !dark_before);
    // Back as it was, for the tests after this one.
    auto three = open_asking("Desktop theme three", dark_before ? Theme::kDark : Theme::kLight, 23, 22);
    h.on_loop([&] {
      one.reset();
      two.reset();
      three.reset();
    });
  });
}

}  // namespace
}  // namespace quillmoor::desktop_test

int main(int argc, char** argv) {
  using namespace quillmoor::desktop_test;
  // InitGoogleTest removes gtest's own flags from argv before run_with_backend reads the rest,
  // such as --tray.
  testing::InitGoogleTest(&argc, argv);
  // run_with_backend hands the lambda the session options and the backend; its result is the
  // process's exit status.
  return run_with_backend(argc, argv, [](const SessionOptions& options, Backend& backend) {
    g_tray = options.tray;
    // Both globals are set before any test runs.
    g_backend = &backend;
    return RUN_ALL_TESTS();
  });
}
