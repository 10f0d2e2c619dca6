// The product's shell on the GTK backend, on a private desktop: window
// "main", close-to-minimise, the tray icon and its menu, and the bridge end
// to end from the application's own origin and from the development
// server's. Run with --tray=xembed|sni.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/desktop/desktop_session.h"
#include "tests/desktop/loopback_server.h"
#include "tests/desktop/product_process.h"
#include "tests/desktop/status_notifier_host.h"
#include "tests/desktop/step_reports.h"
#include "tests/desktop/test_pages.h"

namespace quillmoor::desktop_test {
namespace {

TrayHost g_tray = TrayHost::kXEmbed;
std::string g_program;

struct Geometry {
  int x = -1, y = -1, width = -1, height = -1;
};

int field(const std::string& text, const std::string& name) {
  const auto at = text.find(name);
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + name.size());
}

Geometry geometry_of(const std::string& id) {
  const auto info = run_command({"xwininfo", "-id", id}).out;
  return {field(info, "Absolute upper-left X: "), field(info, "Absolute upper-left Y: "), field(info, "Width: "),
          field(info, "Height: ")};
}

// The docked icons: the product's small windows inside the tray.
std::vector<Geometry> docked_icons() {
  std::vector<Geometry> icons;
  const auto found = run_command({"xdotool", "search", "--onlyvisible", "--class", "quillmoor_desktop"}).out;
  std::size_t start = 0;
  while (start < found.size()) {
    const auto end = found.find('\n', start);
    const std::string id = found.substr(start, end - start);
    start = end == std::string::npos ? found.size() : end + 1;
    const Geometry g = geometry_of(id);
    if (g.width > 0 && g.width <= 64 && g.height <= 64) icons.push_back(g);
  }
  return icons;
}

std::optional<Geometry> tray_icon() {
  std::optional<Geometry> icon;
  eventually([&] {
    const auto icons = docked_icons();
    if (!icons.empty()) icon = icons.back();
    return icon.has_value();
  });
  return icon;
}

// The product's windows that are shown now: its window, its docked icons
// and any open menu.
std::size_t visible_product_windows() {
  const auto found = run_command({"xdotool", "search", "--onlyvisible", "--class", "quillmoor_desktop"}).out;
  return static_cast<std::size_t>(std::count(found.begin(), found.end(), '\n'));
}

// True once the window manager has handled every request made before this
// call: it handles them in order, and this one shows on the window.
bool window_manager_caught_up(const std::string& id) {
  const auto above = [&] {
    return run_command({"xprop", "-id", id, "_NET_WM_STATE"}).out.find("_NET_WM_STATE_ABOVE") != std::string::npos;
  };
  run_command({"wmctrl", "-i", "-r", id, "-b", "add,above"});
  const bool seen = eventually(above);
  run_command({"wmctrl", "-i", "-r", id, "-b", "remove,above"});
  return eventually([&] { return !above(); }) && seen;
}

void move_to(const Geometry& g, int dx = 0) {
  run_command({"xdotool", "mousemove", std::to_string(g.x + g.width / 2 + dx), std::to_string(g.y + g.height / 2)});
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// With another window in front, `click` on the tray icon makes window `id`
// the active one again.
void expect_click_brings_forward(const std::string& id, const ProductProcess& product,
                                 const std::function<void()>& click) {
  ProductProcess in_front("/usr/bin/xmessage", {}, {"-center", "a window in front"});
  ASSERT_TRUE(eventually([&] {
    const auto active = run_command({"xdotool", "getactivewindow"}).out;
    return !active.empty() && active != id + "\n";
  }));
  click();
  EXPECT_TRUE(eventually([&] { return run_command({"xdotool", "getactivewindow"}).out == id + "\n"; }))
      << product.out();
}

void screenshot(const std::string& name) {
  run_command({"import", "-window", "root", (artefact_folder() / name).string()});
}

TEST(Product, CloseMinimisesATrayClickBringsTheWindowForwardAndQuitEndsWithZero) {
  if (g_tray != TrayHost::kXEmbed) GTEST_SKIP() << "needs the XEmbed tray";
  ProductProcess product(g_program, {"QUILLMOOR_TEST_MAIN_URL=app:desktop-test/main.html"});
  const std::string id = main_window();
  ASSERT_FALSE(id.empty()) << product.err();
  const Geometry window = geometry_of(id);
  EXPECT_EQ(window.width, 1200);
  EXPECT_EQ(window.height, 760);
  const auto hints = run_command({"xprop", "-id", id, "WM_NORMAL_HINTS"}).out;
  EXPECT_NE(hints.find("program specified minimum size: 800 by 600"), std::string::npos) << hints;
  std::this_thread::sleep_for(std::chrono::seconds(2));
  screenshot("product-main.png");

  run_command({"wmctrl", "-i", "-c", id});
  EXPECT_TRUE(eventually([&] { return minimised(id); }));
  EXPECT_TRUE(product.running());

  const auto icon = tray_icon();
  ASSERT_TRUE(icon);
  // A click leaves a minimised window minimised ...
  move_to(*icon);
  run_command({"xdotool", "click", "1"});
  EXPECT_TRUE(product.wait_for_output("left unhandled event Click {")) << product.out();
  // The product handles pointer events in order: once it reports a later
  // move, it has handled the click's release and sent what that asked of
  // the window manager, which has then handled that too.
  const std::size_t moves = count(product.out(), "left unhandled event Move {");
  move_to(*icon, 1);
  EXPECT_TRUE(eventually([&] { return count(product.out(), "left unhandled event Move {") > moves; }))
      << product.out();
  EXPECT_TRUE(window_manager_caught_up(id));
  EXPECT_TRUE(minimised(id));

  // ... and brings a restored one from behind another window to the front.
  run_command({"wmctrl", "-i", "-a", id});
  EXPECT_TRUE(eventually([&] { return !minimised(id); }));
  expect_click_brings_forward(id, product, [&] {
    move_to(*icon);
    run_command({"xdotool", "click", "1"});
  });

  // Hover: one Enter, Moves, and a Leave once the pointer is off the icon.
  move_to(*icon, 2);
  move_to(*icon, 3);
  run_command({"xdotool", "mousemove", "400", "500"});
  EXPECT_TRUE(product.wait_for_output("left unhandled event Leave {")) << product.out();
  EXPECT_EQ(count(product.out(), "left unhandled event Enter {"), 1u) << product.out();
  EXPECT_GE(count(product.out(), "left unhandled event Move {"), 2u) << product.out();
  EXPECT_EQ(count(product.out(), "left unhandled event Leave {"), 1u) << product.out();

  const std::size_t before_menu = visible_product_windows();
  move_to(*icon);
  run_command({"xdotool", "click", "3"});
  EXPECT_TRUE(eventually([&] { return visible_product_windows() > before_menu; }));  // the menu's popup
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  screenshot("product-tray-menu.png");
  run_command({"xdotool", "key", "Down", "Return"});
  EXPECT_TRUE(product.wait_for_output("quit menu item was clicked\n")) << product.out();
  EXPECT_EQ(product.wait_exit(), 0) << product.err();
}

// The state letter of a process (R, S, T for stopped, ...).
char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto end_of_name = line.rfind(") ");
  return end_of_name == std::string::npos ? '?' : line[end_of_name + 2];
}

// Stopped where it ends, the process has hidden its window and removed its
// icon on the X server already: they do not wait for the connection to drop.
TEST(Product, TheExitCleanUpReachesTheXServerBeforeTheProcessEnds) {
  if (g_tray != TrayHost::kXEmbed) GTEST_SKIP() << "needs the XEmbed tray";
  ProductProcess product(g_program,
                         {"QUILLMOOR_TEST_MAIN_URL=app:desktop-test/main.html", "QUILLMOOR_TEST_STOP_AT_EXIT=1"});
  const std::string id = main_window();
  ASSERT_FALSE(id.empty()) << product.err();
  ASSERT_TRUE(tray_icon());
  product.signal(SIGTERM);
  ASSERT_TRUE(eventually([&] { return process_state(product.pid()) == 'T'; })) << product.err();
  const auto info = run_command({"xwininfo", "-id", id}).out;
  EXPECT_EQ(info.find("IsViewable"), std::string::npos) << info;
  EXPECT_TRUE(docked_icons().empty());
  product.signal(SIGCONT);
  EXPECT_EQ(product.wait_exit(), 0) << product.err();
}

TEST(Product, BridgeAnswersOverBothTransportsOnBothOrigins) {
  if (g_tray != TrayHost::kXEmbed) GTEST_SKIP() << "needs the XEmbed tray";
  LoopbackServer server(
      [](const std::string& target) {
        if (target.starts_with("/api/posted")) return bridge_page(true);
        if (target.starts_with("/api/")) return bridge_page(false);
        return std::string("<html><body>reported</body></html>");
      },
      kLoopbackPort);
  ASSERT_EQ(server.port(), kLoopbackPort) << "port 3000 is taken";
  // A request's caller is its origin, whose path "/" no grant of the
  // development server admits; a posted call's is the page itself.
  const std::string refused = "Command plugin:app|version not allowed by ACL";
  const std::pair<const char*, nlohmann::json> pages[] = {
      {"app:desktop-test/bridge.html", {{"ok", "1.0.0"}}},
      {"app:desktop-test/bridge-posted.html", {{"ok", "1.0.0"}}},
      {"http://localhost:3000/api/", {{"error", refused}}},
      {"http://localhost:3000/api/posted", {{"ok", "1.0.0"}}},
  };
  for (const auto& [page, version] : pages) {
    const std::size_t before = server.targets().size();
    ProductProcess product(g_program, {std::string("QUILLMOOR_TEST_MAIN_URL=") + page});
    std::string report;
    EXPECT_TRUE(eventually(
        [&] {
          const auto targets = server.targets();
          for (std::size_t i = before; i < targets.size(); ++i) {
            if (targets[i].starts_with("/report?")) report = decoded(targets[i].substr(8));
          }
          return !report.empty();
        },
        std::chrono::seconds(30)))
        << page << product.err();
    const auto results = nlohmann::json::parse(report, nullptr, false);
    EXPECT_EQ(results["my_custom_command"], nlohmann::json({{"ok", nullptr}})) << page << report;
    EXPECT_EQ(results["plugin:app|version"], version) << page << report;
    EXPECT_EQ(results["plugin:shell|open"]["error"], "Command plugin:shell|open not allowed by ACL") << page;
    EXPECT_EQ(results["no_such_command"]["error"], "Command no_such_command not found") << page;
    EXPECT_EQ(count(product.out(), "I was invoked from JavaScript!\n"), 1u) << page << product.out();
    product.signal(SIGTERM);
    EXPECT_EQ(product.wait_exit(), 0) << page << product.err();
  }
}

std::string physical_size(const nlohmann::json& size) {
  return size["physical"]["width"].dump() + "x" + size["physical"]["height"].dump();
}

TEST(Product, PageCommandsReadTheDesktopAndDriveAPageMadeTrayIconAndMenu) {
  if (g_tray != TrayHost::kXEmbed) GTEST_SKIP() << "needs the XEmbed tray";
  LoopbackServer server(
      [](const std::string& target) {
        if (target.starts_with("/api/commands")) return commands_page(true);
        return std::string("reported");
      },
      kLoopbackPort);
  ASSERT_EQ(server.port(), kLoopbackPort) << "port 3000 is taken";
  // The development server's page posts its calls: a request's caller would
  // be its origin, which no grant admits.
  for (const char* page : {"app:desktop-test/commands.html", "http://localhost:3000/api/commands"}) {
    SCOPED_TRACE(page);
    StepReports reports(server);
    ProductProcess product(g_program, {std::string("QUILLMOOR_TEST_MAIN_URL=") + page});
    const std::string id = main_window();
    ASSERT_FALSE(id.empty()) << product.err();

    const auto queries = reports.wait_for("queries");
    ASSERT_TRUE(queries) << product.err();
    const auto& q = *queries;
    ASSERT_TRUE(q["monitors"].contains("ok")) << q.dump();
    ASSERT_EQ(q["monitors"]["ok"].size(), 1u) << q.dump();
    const auto& monitor = q["monitors"]["ok"][0];
    EXPECT_EQ(physical_size(monitor["size"]), "1600x1000") << monitor.dump();  // the session's Xvfb screen
    EXPECT_EQ(monitor["position"]["physical"], nlohmann::json({{"x", 0}, {"y", 0}}));
    EXPECT_EQ(monitor["scale_factor"], 1);
    EXPECT_EQ(q["primary"]["ok"], monitor);
    EXPECT_EQ(q["current"]["ok"], monitor);
    EXPECT_EQ(q["at_point"]["ok"], monitor);
    EXPECT_EQ(q["off_screen"], nlohmann::json({{"ok", nullptr}}));
    EXPECT_TRUE(q["cursor"]["ok"]["x"].is_number()) << q["cursor"].dump();

    const Geometry window = geometry_of(id);
    EXPECT_EQ(physical_size(q["inner_size"]["ok"]), "1200x760");
    EXPECT_EQ(physical_size(q["webview_size"]["ok"]), "1200x760");
    EXPECT_EQ(q["inner_position"]["ok"]["physical"], nlohmann::json({{"x", window.x}, {"y", window.y}}));
    const auto& outer = q["outer_size"]["ok"]["physical"];
    EXPECT_GE(outer["width"].get<int>(), 1200);  // the window manager's frame, if any
    EXPECT_GE(outer["height"].get<int>(), 760);
    EXPECT_EQ(q["scale_factor"]["ok"], 1);
    EXPECT_EQ(q["title"]["ok"], "Quillmoor");
    EXPECT_EQ(q["visible"]["ok"], true);
    EXPECT_EQ(q["resizable"]["ok"], true);
    EXPECT_EQ(q["windows"]["ok"], nlohmann::json({"main"}));
    EXPECT_EQ(q["webviews"]["ok"], nlohmann::json::parse(R"([{"label":"main","window_label":"main"}])"));
    EXPECT_EQ(q["no_window"]["error"], "window nowhere not found");
    EXPECT_TRUE(q["bad_point"].contains("error")) << q["bad_point"].dump();
    EXPECT_TRUE(q["bad_image"].contains("error")) << q["bad_image"].dump();
    EXPECT_EQ(q["no_resource"]["error"], "resource id 999999 not found");

    // The page's tray icon docks beside the shell's.
    const auto made = reports.wait_for("tray-made");
    ASSERT_TRUE(made) << product.err();
    EXPECT_EQ((*made)["tray"]["id"], "page-tray");
    EXPECT_EQ((*made)["duplicate"]["error"], "tray icon page-tray exists") << made->dump();
    EXPECT_EQ((*made)["lookup"]["ok"], (*made)["tray"]["rid"]);
    std::vector<Geometry> icons;
    ASSERT_TRUE(eventually([&] { return (icons = docked_icons()).size() == 2; })) << icons.size();

    // A left click on the page's icon reaches the page as an event; on the
    // shell's it stays the shell's. Which is which comes out of the click.
    std::optional<Geometry> page_icon;
    for (const Geometry& icon : icons) {
      move_to(icon);
      run_command({"xdotool", "click", "1"});
      if (const auto click = reports.wait_for("tray", std::chrono::seconds(3))) {
        page_icon = icon;
        EXPECT_EQ((*click)["id"], "page-tray") << click->dump();
        EXPECT_EQ((*click)["rect"]["width"], icon.width) << click->dump();
        EXPECT_EQ((*click)["rect"]["x"], icon.x) << click->dump();
        break;
      }
      EXPECT_TRUE(product.wait_for_output("left unhandled event Click { id: TrayIconId(\"1\")")) << product.out();
    }
    ASSERT_TRUE(page_icon) << product.out();

    // Its menu: the chosen item reaches the page, and the application's menu
    // listeners hear of it under the page's id.
    const std::size_t before_menu = visible_product_windows();
    move_to(*page_icon);
    run_command({"xdotool", "click", "3"});
    EXPECT_TRUE(eventually([&] { return visible_product_windows() > before_menu; }));  // the menu's popup
    run_command({"xdotool", "key", "Down", "Return"});
    const auto chosen = reports.wait_for("menu");
    ASSERT_TRUE(chosen) << product.out() << product.err();
    EXPECT_EQ((*chosen)["payload"], nlohmann::json({{"id", "page-item"}}));
    EXPECT_EQ((*chosen)["popup"], nlohmann::json({{"ok", nullptr}})) << chosen->dump();
    EXPECT_TRUE(product.wait_for_output("page-item")) << product.out();

    // The page then opened the same menu as a popup in its window.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    screenshot(std::string("product-page-popup-") + (page[0] == 'a' ? "app" : "remote") + ".png");
    run_command({"xdotool", "key", "Down", "Return"});
    const auto closed = reports.wait_for("closed");
    ASSERT_TRUE(closed) << product.out() << product.err();
    const auto& c = *closed;
    EXPECT_EQ(c["removed"], nlohmann::json({{"ok", nullptr}})) << c.dump();
    EXPECT_EQ(c["lookup"], nlohmann::json({{"ok", nullptr}})) << c.dump();
    EXPECT_TRUE(c["after_removal"].contains("error")) << c.dump();
    EXPECT_EQ(c["menu"], nlohmann::json({{"ok", nullptr}})) << c.dump();
    EXPECT_EQ(c["item"], nlohmann::json({{"ok", nullptr}})) << c.dump();
    EXPECT_EQ(c["image"], nlohmann::json({{"ok", nullptr}})) << c.dump();
    EXPECT_TRUE(c["closed_item"].contains("error")) << c.dump();
    EXPECT_TRUE(eventually([&] { return docked_icons().size() == 1; }));

    product.signal(SIGTERM);
    EXPECT_EQ(product.wait_exit(), 0) << product.err();
  }
}

void activate_item(const std::string& service) {
  call_item(service, ItemObject::kItem, "org.kde.StatusNotifierItem.Activate", {"700", "5"});
}

TEST(Product, StatusNotifierRoadBringsTheWindowForwardAndQuits) {
  if (g_tray != TrayHost::kStatusNotifier) GTEST_SKIP() << "needs a StatusNotifierWatcher";
  ProductProcess product(g_program, {"QUILLMOOR_TEST_MAIN_URL=app:desktop-test/main.html"});
  const std::string id = main_window();
  ASSERT_FALSE(id.empty()) << product.err();
  std::string service;
  ASSERT_TRUE(eventually([&] {
    const auto items = registered_items();
    if (!items.empty()) service = items.front();
    return !items.empty();
  }));
  run_command({"wmctrl", "-i", "-c", id});
  EXPECT_TRUE(eventually([&] { return minimised(id); }));
  const auto activate = [&] { activate_item(service); };
  activate();
  EXPECT_TRUE(product.wait_for_output("left unhandled event Click {")) << product.out();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(minimised(id));  // a minimised window stays so
  run_command({"wmctrl", "-i", "-a", id});
  EXPECT_TRUE(eventually([&] { return !minimised(id); }));
  expect_click_brings_forward(id, product, activate);
  const std::string layout = call_item(service, ItemObject::kMenu, "com.canonical.dbusmenu.GetLayout", {"0", "-1", "[]"});
  EXPECT_NE(layout.find("退出Quillmoor"), std::string::npos) << layout;
  call_item(service, ItemObject::kMenu, "com.canonical.dbusmenu.Event", {"1", "clicked", "<''>", "0"});
  EXPECT_TRUE(product.wait_for_output("quit menu item was clicked\n")) << product.out();
  EXPECT_EQ(product.wait_exit(), 0) << product.err();
}

// A page's tray icon on a StatusNotifierItem host: its changes reach the
// item's properties, and an activation reaches the page as a click.
TEST(Product, StatusNotifierRoadTakesAPageMadeIconsChanges) {
  if (g_tray != TrayHost::kStatusNotifier) GTEST_SKIP() << "needs a StatusNotifierWatcher";
  LoopbackServer server([](const std::string&) { return std::string("reported"); }, kLoopbackPort);
  ASSERT_EQ(server.port(), kLoopbackPort) << "port 3000 is taken";
  StepReports reports(server);
  ProductProcess product(g_program, {"QUILLMOOR_TEST_MAIN_URL=app:desktop-test/tray-update.html"});
  const auto updated = reports.wait_for("updated");
  ASSERT_TRUE(updated) << product.err();
  EXPECT_EQ((*updated)["made"]["ok"]["id"], "page-tray") << updated->dump();
  EXPECT_EQ((*updated)["tooltip"], nlohmann::json({{"ok", nullptr}})) << updated->dump();
  EXPECT_EQ((*updated)["visible"], nlohmann::json({{"ok", nullptr}})) << updated->dump();

  // The shell's item and the page's, told apart by what the page set.
  std::vector<std::string> items;
  ASSERT_TRUE(eventually([&] { return (items = registered_items()).size() == 2; })) << items.size();
  std::string page_item;
  for (const auto& item : items) {
    if (item_property(item, "ToolTip") == "(<('', @a(iiay) [], 'B', '')>,)") page_item = item;
  }
  ASSERT_FALSE(page_item.empty()) << item_property(items[0], "ToolTip") << item_property(items[1], "ToolTip");
  EXPECT_EQ(item_property(page_item, "Status"), "(<'Passive'>,)");
  for (const auto& item : items) {
    if (item != page_item) {
      EXPECT_EQ(item_property(item, "Status"), "(<'Active'>,)");
    }
  }

  activate_item(page_item);
  const auto down = reports.wait_for("tray-Click");
  ASSERT_TRUE(down) << product.out() << product.err();
  EXPECT_EQ((*down)["id"], "page-tray");
  EXPECT_EQ((*down)["button"], "Left");
  EXPECT_EQ((*down)["position"], nlohmann::json({{"x", 700}, {"y", 5}})) << down->dump();
  EXPECT_EQ(product.out().find("left unhandled event"), std::string::npos) << product.out();  // not the shell's

  // With a second icon in the tray, closing still only minimises.
  const std::string id = main_window();
  run_command({"wmctrl", "-i", "-c", id});
  EXPECT_TRUE(eventually([&] { return minimised(id); }));
  EXPECT_TRUE(product.running());

  product.signal(SIGTERM);
  EXPECT_EQ(product.wait_exit(), 0) << product.err();
  EXPECT_TRUE(eventually([] { return registered_items().empty(); }));
}

TEST(Product, WithoutATrayHostACloseRequestEndsTheProgramWithZero) {
  if (g_tray != TrayHost::kNone) GTEST_SKIP() << "needs a desktop without a tray";
  ProductProcess product(g_program, {"QUILLMOOR_TEST_MAIN_URL=app:desktop-test/main.html"});
  const std::string id = main_window();
  ASSERT_FALSE(id.empty()) << product.err();
  EXPECT_TRUE(eventually([&] { return count(product.err(), "no system tray") == 1; })) << product.err();
  run_command({"wmctrl", "-i", "-c", id});
  EXPECT_EQ(product.wait_exit(), 0) << product.err();
}

}  // namespace
}  // namespace quillmoor::desktop_test

int main(int argc, char** argv) {
  using namespace quillmoor::desktop_test;
  return run_product_tests(argc, argv, [](const SessionOptions& options, const std::filesystem::path& program) {
    g_tray = options.tray;
    g_program = program.string();
  });
}
