// The GTK backend on a private X11 desktop, driven by a fake host: windows,
// close requests, the tray, menus, the asset scheme and both bridge
// transports. Run with --tray=xembed|none to choose the session's tray.

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "tests/desktop/desktop_session.h"
#include "tests/desktop/fake_host.h"
#include "tests/desktop/loopback_server.h"
#include "trellis/app/rgba_image.h"
#include "trellis/app/window_config.h"

namespace quillmoor::desktop_test {
namespace {

using trellis::backend::Backend;
using trellis::backend::MouseButton;
using trellis::backend::Transport;
using trellis::backend::TrayInput;
using trellis::backend::WindowPeer;

TrayHost g_tray = TrayHost::kXEmbed;
Backend* g_backend = nullptr;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A 4 x 4 picture: enough for a window and a tray icon.
trellis::app::RgbaImage test_icon() {
  std::vector<std::uint8_t> pixels;
  for (int i = 0; i < 16; ++i) pixels.insert(pixels.end(), {200, 40, 40, 255});
  return std::move(trellis::app::RgbaImage::owned(pixels, 4, 4)).value();
}

trellis::app::WindowConfig main_config(const std::string& title) {
  trellis::app::WindowConfig config;
  config.width = 1200;
  config.height = 760;
  config.min_width = 800;
  config.min_height = 600;
  config.title = title;
  return config;
}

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
    EXPECT_TRUE(window) << (window ? "" : window.error().message);
    return window ? std::move(window).value() : nullptr;
  });
}

std::string x_window_by_title(const std::string& title) {
  std::string id;
  eventually([&] {
    const auto found = run_command({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
    id = found.out.substr(0, found.out.find('\n'));
    return found.status == 0 && !id.empty();
  });
  return id;
}

int field(const std::string& text, const std::string& name) {
  const auto at = text.find(name);
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + name.size());
}

Backend* g_signalled_backend = nullptr;
void wake_from_signal(int) { g_signalled_backend->wake(); }

TEST(Loop, TimersTickUntilCancelledWakesComeFromSignalsAndTheCursorIsRead) {
  FakeHost host(*g_backend);
  host.run([&](FakeHost& h) {
    int ticks = 0;
    const auto timer = h.on_loop([&] { return g_backend->start_timer(std::chrono::milliseconds(15), [&] { ++ticks; }); });
    EXPECT_TRUE(eventually([&] { return h.on_loop([&] { return ticks >= 3; }); }));
    h.on_loop([&] { g_backend->cancel_timer(timer); });
    const int after_cancel = h.on_loop([&] { return ticks; });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(h.on_loop([&] { return ticks; }), after_cancel);
    h.on_loop([&] { g_backend->cancel_timer(timer); });  // a second cancel does nothing

    const int wakes = h.wakes.load();
    g_signalled_backend = g_backend;
    struct sigaction action {};
    action.sa_handler = &wake_from_signal;
    sigaction(SIGUSR1, &action, nullptr);
    kill(getpid(), SIGUSR1);
    EXPECT_TRUE(eventually([&] { return h.wakes.load() > wakes; }));
    signal(SIGUSR1, SIG_DFL);

    run_command({"xdotool", "mousemove", "321", "123"});
    EXPECT_EQ(h.on_loop([&] { return g_backend->cursor_position(); }),
              (trellis::backend::PhysicalPoint{321, 123}));
  });
}

TEST(Window, MappedWithItsSizeTitleMinimumSizeAndIcon) {
  FakeHost host(*g_backend);
  host.assets["/index.html"] = {200, "text/html", bytes_of("<html><body style='background:#2a6'><h1>main</h1></body></html>")};
  host.run([&](FakeHost& h) {
    auto window = open_window(h, main_config("Desktop test main"), "trellis://localhost/index.html");
    const std::string id = x_window_by_title("Desktop test main");
    ASSERT_FALSE(id.empty());
    const auto info = run_command({"xwininfo", "-id", id}).out;
    EXPECT_EQ(field(info, "Width: "), 1200) << info;
    EXPECT_EQ(field(info, "Height: "), 760) << info;
    const auto hints = run_command({"xprop", "-id", id, "WM_NORMAL_HINTS"}).out;
    EXPECT_NE(hints.find("program specified minimum size: 800 by 600"), std::string::npos) << hints;
    EXPECT_EQ(run_command({"xprop", "-id", id, "_NET_WM_ICON"}).out.find("not found"), std::string::npos);
    EXPECT_TRUE(eventually([&] {
      return h.on_loop([&] { return !h.asset_requests.empty(); });
    }));
    EXPECT_EQ(h.on_loop([&] { return h.asset_requests.front(); }), "/index.html");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    run_command({"import", "-window", "root", (artefact_folder() / "backend-window.png").string()});
    EXPECT_TRUE(h.on_loop([&] { return window->is_visible(); }));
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
    EXPECT_FALSE(h.on_loop([&] { return window->is_visible(); }));
    h.on_loop([&] { window.reset(); });
  });
}

TEST(Window, CloseRequestIsTheHostsDecision) {
  FakeHost host(*g_backend);
  bool keep_open = true;
  host.close_decision = [&](trellis::backend::WindowId) { return keep_open; };
  host.run([&](FakeHost& h) {
    auto window = open_window(h, main_config("Desktop test close"), "about:blank", 7);
    const std::string id = x_window_by_title("Desktop test close");
    ASSERT_FALSE(id.empty());
    run_command({"wmctrl", "-i", "-c", id});
    EXPECT_TRUE(eventually([&] { return h.on_loop([&] { return h.close_requests.size() == 1; }); }));
    EXPECT_TRUE(h.on_loop([&] { return h.destroyed.empty() && window->is_visible(); }));

    h.on_loop([&] { keep_open = false; });
    run_command({"wmctrl", "-i", "-c", id});
    EXPECT_TRUE(eventually([&] { return h.on_loop([&] { return h.destroyed.size() == 1; }); }));
    EXPECT_EQ(h.on_loop([&] { return h.destroyed.front(); }), 7u);
    h.on_loop([&] { window.reset(); });  // after the destroy: nothing left to destroy
  });
}

// --- Tray ------------------------------------------------------------------

struct TrayFixture {
  std::unique_ptr<trellis::backend::MenuPeer> menu;
  std::unique_ptr<trellis::backend::TrayPeer> tray;
};

TrayFixture make_tray(FakeHost& h) {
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
    made.tray = std::move(g_backend->create_tray_icon(tray_spec)).value();
    return made;
  });
}

// The icon's rectangle once the tray has embedded and placed it: the same
// on two reads in a row.
std::optional<trellis::backend::PhysicalRect> docked_rect(FakeHost& h, trellis::backend::TrayPeer& tray) {
  std::optional<trellis::backend::PhysicalRect> last;
  std::optional<trellis::backend::PhysicalRect> rect;
  const bool placed = eventually([&] {
    last = rect;
    rect = h.on_loop([&] { return tray.icon_rect(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return rect && rect->width > 0 && rect->height > 0 && rect == last;
  });
  return placed ? rect : std::nullopt;
}

std::string centre_of(const trellis::backend::PhysicalRect& rect, int dx = 0) {
  return std::to_string(rect.x + static_cast<int>(rect.width / 2) + dx) + " " +
         std::to_string(rect.y + static_cast<int>(rect.height / 2));
}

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
    const auto move = [&](int dx) {
      std::istringstream at(centre_of(*rect, dx));
      std::string x, y;
      at >> x >> y;
      run_command({"xdotool", "mousemove", x, y});
    };
    move(0);
    EXPECT_TRUE(eventually([&] { return inputs_include(h, TrayInput::Kind::kMotion, MouseButton::kLeft); }));
    h.on_loop([&] {
      ASSERT_FALSE(h.tray_inputs.empty());
      const auto& input = h.tray_inputs.back();
      EXPECT_EQ(input.icon_rect, rect);
      EXPECT_GE(input.pointer->x, rect->x);
      EXPECT_LT(input.pointer->x, rect->x + static_cast<double>(rect->width));
    });
    struct Case {
      const char* button;
      MouseButton expected;
    };
    for (const Case& c : {Case{"1", MouseButton::kLeft}, Case{"2", MouseButton::kMiddle}}) {
      run_command({"xdotool", "click", c.button});
      EXPECT_TRUE(eventually([&] { return inputs_include(h, TrayInput::Kind::kButtonDown, c.expected); })) << c.button;
      EXPECT_TRUE(eventually([&] { return inputs_include(h, TrayInput::Kind::kButtonUp, c.expected); })) << c.button;
    }
    run_command({"xdotool", "click", "--repeat", "2", "--delay", "60", "1"});
    EXPECT_TRUE(eventually([&] { return inputs_include(h, TrayInput::Kind::kDoubleClick, MouseButton::kLeft); }));
    const auto icon_windows = [] {
      return run_command({"xdotool", "search", "--onlyvisible", "--class", "backend_desktop_tests"}).out;
    };
    ASSERT_FALSE(icon_windows().empty());
    h.on_loop([&] { made.tray.reset(); });
    EXPECT_TRUE(eventually([&] { return icon_windows().empty(); }));  // the tray let go of it
  });
}

// Opens the icon's menu with a right click and chooses its first item.
void choose_first_tray_menu_item(FakeHost& h, const trellis::backend::PhysicalRect& rect, const char* picture) {
  std::istringstream at(centre_of(rect));
  std::string x, y;
  at >> x >> y;
  run_command({"xdotool", "mousemove", x, y, "click", "3"});
  EXPECT_TRUE(eventually([&] { return inputs_include(h, TrayInput::Kind::kButtonDown, MouseButton::kRight); }));
  // The open menu is a popup window of its own.
  EXPECT_TRUE(eventually([&] {
    return run_command({"xdotool", "search", "--onlyvisible", "--class", "backend_desktop_tests"}).out.size() > 0;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  run_command({"import", "-window", "root", (artefact_folder() / picture).string()});
  run_command({"xdotool", "key", "Down", "Return"});
}

TEST(Tray, RightPressOpensTheMenuAnItemReportsItsIdAndAnUpdateSwapsTheMenu) {
  if (g_tray != TrayHost::kXEmbed) GTEST_SKIP() << "needs the XEmbed tray";
  FakeHost host(*g_backend);
  trellis::backend::TrayPeer* tray = nullptr;
  host.tray_reaction = [&](const TrayInput& input) {
    if (input.kind == TrayInput::Kind::kButtonDown && input.button == MouseButton::kRight) {
      tray->popup_menu(*input.pointer);
    }
  };
  host.run([&](FakeHost& h) {
    auto made = make_tray(h);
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
      return made.tray->update(blueprint, true);
    });
    ASSERT_TRUE(updated) << updated.error().message;
    choose_first_tray_menu_item(h, *rect, "backend-tray-updated-menu.png");
    EXPECT_TRUE(eventually([&] { return h.on_loop([&] { return h.menu_selections.size() == 2; }); }));
    EXPECT_EQ(h.on_loop([&] { return h.menu_selections.back(); }), "page-item");
    h.on_loop([&] {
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
    EXPECT_FALSE(h.on_loop([&] { return g_backend->has_tray(); }));
    EXPECT_FALSE(h.on_loop([&] { return made.tray->icon_rect().has_value(); }));
    h.on_loop([&] { made.tray->popup_menu({10, 10}); });  // nothing to open, nothing breaks
    h.on_loop([&] {
      made.tray.reset();
      made.menu.reset();
    });
  });
}

std::string gdbus(const std::vector<std::string>& call) {
  std::vector<std::string> argv{"gdbus", "call", "--session"};
  argv.insert(argv.end(), call.begin(), call.end());
  const auto result = run_command(argv);
  return result.status == 0 ? result.out : "failed: " + result.out;
}

std::string registered_items() {
  return gdbus({"--dest", "org.kde.StatusNotifierWatcher", "--object-path", "/StatusNotifierWatcher", "--method",
                "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
                "RegisteredStatusNotifierItems"});
}

TEST(Tray, StatusNotifierItemReportsActivationsAndExportsItsMenu) {
  if (g_tray != TrayHost::kStatusNotifier) GTEST_SKIP() << "needs a StatusNotifierWatcher";
  FakeHost host(*g_backend);
  host.run([&](FakeHost& h) {
    auto made = make_tray(h);
    EXPECT_TRUE(h.on_loop([&] { return g_backend->has_tray(); }));
    const std::string items = registered_items();
    const auto start = items.find("'org.kde.StatusNotifierItem-");
    ASSERT_NE(start, std::string::npos) << items;
    const std::string service = items.substr(start + 1, items.find('\'', start + 1) - start - 1);
    const auto item = [&](const std::string& method, std::vector<std::string> args) {
      std::vector<std::string> call{"--dest", service, "--object-path", "/StatusNotifierItem", "--method",
                                    "org.kde.StatusNotifierItem." + method};
      call.push_back("--");  // "-1" is an argument, not an option
      call.insert(call.end(), args.begin(), args.end());
      return gdbus(call);
    };
    EXPECT_NE(gdbus({"--dest", service, "--object-path", "/StatusNotifierItem", "--method",
                     "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "IconPixmap"})
                  .find("4, 4,"),
              std::string::npos);

    struct Case {
      const char* method;
      std::vector<std::pair<TrayInput::Kind, MouseButton>> expected;
    };
    const Case cases[] = {
        {"Activate", {{TrayInput::Kind::kButtonDown, MouseButton::kLeft}, {TrayInput::Kind::kButtonUp, MouseButton::kLeft}}},
        {"SecondaryActivate",
         {{TrayInput::Kind::kButtonDown, MouseButton::kMiddle}, {TrayInput::Kind::kButtonUp, MouseButton::kMiddle}}},
        {"ContextMenu", {{TrayInput::Kind::kButtonDown, MouseButton::kRight}}},
    };
    for (const Case& c : cases) {
      h.on_loop([&] { h.tray_inputs.clear(); });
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
      std::vector<std::string> call{"--dest", service, "--object-path", "/MenuBar", "--method",
                                    "com.canonical.dbusmenu." + method};
      call.push_back("--");  // "-1" is an argument, not an option
      call.insert(call.end(), args.begin(), args.end());
      return gdbus(call);
    };
    const std::string layout = menu("GetLayout", {"0", "-1", "[]"});
    EXPECT_NE(layout.find("'label': <'Quit the test'>"), std::string::npos) << layout;
    menu("Event", {"1", "clicked", "<''>", "0"});
    EXPECT_TRUE(eventually([&] { return h.on_loop([&] { return h.menu_selections.size() == 1; }); }));
    EXPECT_EQ(h.on_loop([&] { return h.menu_selections.front(); }), "quit");
    menu("Event", {"9", "clicked", "<''>", "0"});  // no such item: nothing
    h.on_loop([&] { made.tray.reset(); });
    EXPECT_TRUE(eventually([&] { return registered_items().find(service) == std::string::npos; }));
    EXPECT_EQ(h.on_loop([&] { return h.menu_selections.size(); }), 1u);
    h.on_loop([&] { made.menu.reset(); });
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

nlohmann::json run_bridge_page(FakeHost& h, const std::string& url, std::vector<trellis::backend::PageCallMessage>& calls) {
  auto window = open_window(h, main_config("Desktop test bridge"), url);
  const bool reported = eventually(
      [&] {
        return h.on_loop([&] { return !h.page_calls.empty() && h.page_calls.back().command == "report"; });
      },
      std::chrono::seconds(30));
  EXPECT_TRUE(reported);
  calls = h.on_loop([&] { return h.page_calls; });
  h.on_loop([&] { window.reset(); });
  if (!reported) return nullptr;
  const auto* json = std::get_if<trellis::backend::PageCallMessage::Json>(&calls.back().arguments);
  if (json == nullptr) return nullptr;
  return nlohmann::json::parse(json->text, nullptr, false);
}

void expect_bridge_answers(const nlohmann::json& results) {
  ASSERT_TRUE(results.is_object()) << results.dump();
  EXPECT_EQ(results["request"]["status"], 200) << results.dump();
  EXPECT_EQ(results["request"]["response"], "ok");
  EXPECT_EQ(results["request"]["body"], "\"answered my_custom_command\"");
  EXPECT_EQ(results["request_bytes"]["status"], 200) << results.dump();
  for (const char* unreadable : {"request_without_key", "request_bad_json"}) {
    EXPECT_EQ(results[unreadable]["status"], 400) << unreadable << results.dump();
    EXPECT_EQ(results[unreadable]["response"], "error") << unreadable;
  }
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
// the host.
void expect_host_calls(const std::vector<trellis::backend::PageCallMessage>& calls, const std::string& origin,
                       const std::string& page_url) {
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0].command, "my_custom_command");
  EXPECT_EQ(calls[0].transport, Transport::kRequest);
  EXPECT_EQ(calls[0].callback_id, 11u);
  EXPECT_EQ(calls[0].error_id, 12u);
  EXPECT_EQ(calls[0].invoke_key, "test-key");
  EXPECT_EQ(calls[0].caller_url, origin);
  EXPECT_EQ(calls[0].window_label, "main");
  EXPECT_EQ(calls[1].command, "my_custom_command");
  EXPECT_EQ(calls[1].transport, Transport::kPostedMessage);
  EXPECT_EQ(calls[1].callback_id, 21u);
  EXPECT_EQ(calls[1].caller_url, page_url);
  const auto* bytes = std::get_if<trellis::backend::PageCallMessage::Raw>(&calls[4].arguments);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes->bytes, (std::vector<std::uint8_t>{0, 1, 255}));
  EXPECT_EQ(calls[4].caller_url, origin);
}

TEST(Bridge, BothTransportsAnswerTheAppsOwnPage) {
  FakeHost host(*g_backend);
  host.assets["/bridge.html"] = {200, "text/html", bytes_of(kBridgePage)};
  host.run([&](FakeHost& h) {
    std::vector<trellis::backend::PageCallMessage> calls;
    const auto results = run_bridge_page(h, "trellis://localhost/bridge.html", calls);
    expect_bridge_answers(results);
    expect_host_calls(calls, "trellis://localhost", "trellis://localhost/bridge.html");
    EXPECT_EQ(results["asset"]["status"], 500) << results.dump();
    EXPECT_EQ(results["asset"]["type"], "text/plain");
    EXPECT_EQ(results["asset"]["body"], "asset not found: missing.txt");
  });
}

TEST(Bridge, BothTransportsAnswerARemotePage) {
  LoopbackServer server{std::string(kBridgePage)};
  ASSERT_TRUE(server.port() != 0);
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
  FakeHost host(*g_backend);
  host.run([&](FakeHost& h) {
    std::vector<trellis::backend::PageCallMessage> calls;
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
    auto monitors = h.on_loop([&] { return g_backend->monitors(); });
    ASSERT_TRUE(monitors) << monitors.error().message;
    ASSERT_FALSE(monitors.value().empty());
    EXPECT_GT(monitors.value().front().rect.width, 0u);
    EXPECT_GE(monitors.value().front().scale_factor, 1.0);

    EXPECT_TRUE(eventually([&] {
      auto facts = h.on_loop([&] { return window->facts(); });
      return facts && facts.value().inner.width == 1200 && facts.value().inner.height == 760;
    }));
    auto facts = h.on_loop([&] { return window->facts(); });
    ASSERT_TRUE(facts) << facts.error().message;
    EXPECT_EQ(facts.value().title, "Desktop facts");
    EXPECT_TRUE(facts.value().resizable);
    EXPECT_FALSE(facts.value().maximized);
    EXPECT_GE(facts.value().outer.width, facts.value().inner.width);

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
    auto set = h.on_loop([&] { return window->set_menu(bar.get()); });
    ASSERT_TRUE(set) << set.error().message;
    EXPECT_TRUE(eventually([&] {
      auto seen = h.on_loop([&] { return window->facts(); });
      return seen && seen.value().webview.y > 0 && seen.value().webview.height < seen.value().inner.height;
    }));
    ASSERT_TRUE(h.on_loop([&] { return window->set_menu(nullptr); }));
    h.on_loop([&] { bar.reset(); });

    auto ico = h.on_loop([&] { return g_backend->decode_ico(one_pixel_ico(), 64ull << 20); });
    ASSERT_TRUE(ico) << ico.error().message;
    EXPECT_EQ(ico.value().width, 1u);
    EXPECT_EQ(ico.value().pixels, (std::vector<std::uint8_t>{0, 0, 255, 255}));
    auto bad = h.on_loop([&] {
      auto cut = one_pixel_ico();
      cut.resize(30);
      return g_backend->decode_ico(cut, 64ull << 20);
    });
    EXPECT_FALSE(bad);
    h.on_loop([&] { window.reset(); });
  });
}

}  // namespace
}  // namespace quillmoor::desktop_test

int main(int argc, char** argv) {
  using namespace quillmoor::desktop_test;
  testing::InitGoogleTest(&argc, argv);
  return run_in_session(argc, argv, [](const SessionOptions& options) {
    g_tray = options.tray;
    auto backend = trellis::backend::make_backend();
    if (!backend) {
      std::fprintf(stderr, "backend: %s\n", backend.error().message.c_str());
      return 1;
    }
    g_backend = backend.value().get();
    return RUN_ALL_TESTS();
  });
}
