// The commands without resources (app, path, window, webview): one table of
// calls and their answers, from the application's own page and from a page
// of each granted remote pattern.
#include <gtest/gtest.h>

#include <unistd.h>

#include "page_fixture.h"
#include "trellis/backend/headless/headless_backend.h"
#include "trellis/plugins/app_plugin.h"

namespace quillmoor::testing_support {
namespace {

using trellis::backend::MonitorInfo;
using trellis::backend::WindowFacts;

// One row of the table: a call, whether it must succeed, and what its reply must hold. The answer
// is compared with the parsed reply, so an error row holds the error's text as a JSON string.
struct QueryCase {
  std::string command;
  std::string arguments;
  bool ok;
  json answer;  // the value, or the error's text
};

// The expected position answer: logical coordinates are the physical ones divided by the scale, as
// doubles because `scale` is a double. For example, 202,130 at scale 2.0 gives logical 101,65.
json position(int x, int y, double scale) {
  return {{"physical", {{"x", x}, {"y", y}}}, {"logical", {{"x", x / scale}, {"y", y / scale}}}, {"scale_factor", scale}};
}
json size(unsigned w, unsigned h, double scale) {
  return {{"physical", {{"width", w}, {"height", h}}},
          {"logical", {{"width", w / scale}, {"height", h / scale}}},
          {"scale_factor", scale}};
}
// The expected monitor answer. A monitor without a name answers null, as `kRight` does. The work
// area's position and size use the monitor's own scale factor.
json monitor(const MonitorInfo& m) {
  return {{"name", m.name ? json(*m.name) : json(nullptr)},
          {"position", position(m.rect.x, m.rect.y, m.scale_factor)},
          {"size", size(m.rect.width, m.rect.height, m.scale_factor)},
          {"scale_factor", m.scale_factor},
          {"work_area",
           {{"position", position(m.work_area.x, m.work_area.y, m.scale_factor)},
            {"size", size(m.work_area.width, m.work_area.height, m.scale_factor)}}}};
}

// The left monitor spans x 0 to 2560, so the window at 200,100 lies on it and `current_monitor`
// answers it. Its work area starts 32 below the top and is that much shorter.
const MonitorInfo kLeft{"DP-1", {0, 0, 2560, 1440}, {0, 32, 2560, 1408}, 2.0, false};
// The right monitor spans x 2560 to 4480, so the point 2600,10 falls on it and -5,10 falls on
// neither. It has no name, and it is the one the table expects `primary_monitor` to answer.
const MonitorInfo kRight{std::nullopt, {2560, 0, 1920, 1080}, {2560, 0, 1920, 1080}, 1.0, true};

// The window facts behind the table's window and webview rows. The inner area sits 2 in and 30
// down from the outer frame. `minimizable` is false, so `is_minimizable` answers false while the
// other flags answer true.
WindowFacts main_facts() {
  WindowFacts facts;
  facts.title = "Boards";
  facts.outer = {200, 100, 1204, 834};
  facts.inner = {202, 130, 1200, 800};
  facts.webview = {0, 0, 1200, 800};
  facts.scale_factor = 2.0;
  facts.dark_theme = true;
  facts.maximized = false;
  facts.fullscreen = false;
  facts.decorated = true;
  facts.resizable = true;
  facts.maximizable = true;
  facts.minimizable = false;
  facts.closable = true;
  facts.enabled = true;
  return facts;
}

// The working directory that `resolve` joins relative paths onto. It is an empty string if
// `getcwd` fails or the path does not fit the 4096-byte buffer.
std::string working_directory() {
  char buffer[4096];
  return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

// The table is rebuilt on every call, so the `resolve` rows use the working directory at the time
// of the test.
std::vector<QueryCase> query_cases() {
  const std::string cwd = working_directory();
  return {
      {"plugin:app|name", "{}", true, "Quillmoor"},
      {"plugin:app|version", "{}", true, "1.0.0"},
      {"plugin:app|trellis_version", "{}", true, std::string(trellis::plugins::kTrellisVersion)},
      {"plugin:app|name", "[]", false, "the arguments must be an object"},
      // The arguments a command reads are found however they are written;
      // one that reads none answers whatever object it is sent.
      {"plugin:app|version", " null ", true, "1.0.0"},
      {"plugin:app|version", R"( {"padding":")" + std::string(1 << 20, 'x') + R"("} )", true, "1.0.0"},
      {"plugin:path|basename", "\n{\"big\":\"" + std::string(1 << 20, 'x') + R"(","path":"/a/b.txt"} )", true, "b.txt"},
      {"plugin:path|basename", " null", false, "missing argument path"},

      {"plugin:path|basename", R"({"path":"/a/b/report.txt"})", true, "report.txt"},
      {"plugin:path|basename", R"({"path":"/a/b/report.txt","ext":".txt"})", true, "report"},
      {"plugin:path|basename", R"({"path":"/a/b/"})", true, "b"},
      {"plugin:path|basename", R"({"path":"/"})", true, ""},
      {"plugin:path|basename", R"({"path":".txt","ext":".txt"})", true, ""},
      {"plugin:path|basename", R"({"path":"aaa","ext":"aaa"})", true, ""},
      {"plugin:path|basename", R"({"path":"a/aaa","ext":"aaa"})", true, "aaa"},
      {"plugin:path|basename", R"({"path":"a.txt/","ext":".txt"})", true, "a"},
      {"plugin:path|basename", R"({"path":"/a/","ext":"ba"})", true, "a/"},
      {"plugin:path|basename", R"({"path":"/a/","ext":"x"})", true, "a"},
      {"plugin:path|basename", R"({"path":"/","ext":"x"})", true, "/"},
      {"plugin:path|basename", R"({"path":"a","ext":"longer"})", true, "a"},
      {"plugin:path|basename", R"({"path":7})", false, "path must be a string"},
      {"plugin:path|basename", "{}", false, "missing argument path"},
      {"plugin:path|dirname", R"({"path":"/a/b/c"})", true, "/a/b"},
      {"plugin:path|dirname", R"({"path":"/a"})", true, "/"},
      {"plugin:path|dirname", R"({"path":"a"})", true, "."},
      {"plugin:path|dirname", R"({"path":"a/b//"})", true, "a"},
      {"plugin:path|dirname", R"({"path":""})", true, "."},
      {"plugin:path|dirname", R"({"path":"a//b"})", true, "a/"},
      {"plugin:path|dirname", R"({"path":"/a//b"})", true, "/a/"},
      {"plugin:path|dirname", R"({"path":"//a"})", true, "//"},
      {"plugin:path|dirname", R"({"path":"///a"})", true, "//"},
      {"plugin:path|dirname", R"({"path":"//"})", true, "/"},
      {"plugin:path|extname", R"({"path":"index.html"})", true, ".html"},
      {"plugin:path|extname", R"({"path":"a.b.c"})", true, ".c"},
      {"plugin:path|extname", R"({"path":".profile"})", true, ""},
      {"plugin:path|extname", R"({"path":"index."})", true, "."},
      {"plugin:path|extname", R"({"path":"dir.d/file"})", true, ""},
      {"plugin:path|extname", R"({"path":"a.txt/"})", true, ".txt"},
      {"plugin:path|extname", R"({"path":".."})", true, ""},
      {"plugin:path|extname", R"({"path":"..."})", true, "."},
      {"plugin:path|extname", R"({"path":"..a"})", true, ".a"},
      {"plugin:path|is_absolute", R"({"path":"/etc"})", true, true},
      {"plugin:path|is_absolute", R"({"path":"etc"})", true, false},
      {"plugin:path|is_absolute", R"({"path":""})", true, false},
      {"plugin:path|join", R"({"paths":["/a","b","../c","./d"]})", true, "/a/c/d"},
      {"plugin:path|join", R"({"paths":["a","","b/"]})", true, "a/b/"},
      {"plugin:path|join", R"({"paths":[]})", true, "."},
      {"plugin:path|join", R"({"paths":["a",1]})", false, "paths must be an array of strings"},
      {"plugin:path|join", R"({"paths":"a"})", false, "paths must be an array of strings"},
      {"plugin:path|normalize", R"({"path":"/a//b/./c/../"})", true, "/a/b/"},
      {"plugin:path|normalize", R"({"path":"../../x/.."})", true, "../.."},
      {"plugin:path|normalize", R"({"path":"/../.."})", true, "/"},
      {"plugin:path|normalize", R"({"path":""})", true, "."},
      {"plugin:path|resolve", R"({"paths":["/srv","x","/opt","y/.."]})", true, "/opt"},
      {"plugin:path|resolve", R"({"paths":["x"]})", true, cwd + "/x"},
      {"plugin:path|resolve", R"({"paths":[]})", true, cwd},
      {"plugin:path|resolve_directory", R"({"directory":"temp"})", true, "/tmp"},
      {"plugin:path|resolve_directory", R"({"directory":"temp","path":"a/b"})", true, "/tmp/a/b"},
      {"plugin:path|resolve_directory", R"({"directory":"temp","path":"/etc"})", false,
       "path must be relative to the directory"},
      {"plugin:path|resolve_directory", R"({"directory":"attic"})", false, "unknown directory attic"},
      {"plugin:path|resolve_directory", R"({"directory":3})", false, "directory must be a string"},

      {"plugin:window|available_monitors", "{}", true, json::array({monitor(kLeft), monitor(kRight)})},
      {"plugin:window|primary_monitor", "{}", true, monitor(kRight)},
      {"plugin:window|current_monitor", "{}", true, monitor(kLeft)},
      {"plugin:window|current_monitor", R"({"label":"nope"})", false, "window nope not found"},
      {"plugin:window|monitor_from_point", R"({"x":2600,"y":10})", true, monitor(kRight)},
      {"plugin:window|monitor_from_point", R"({"x":-5,"y":10})", true, nullptr},
      {"plugin:window|monitor_from_point", R"({"x":"1","y":10})", false, "x must be a finite number"},
      {"plugin:window|monitor_from_point", R"({"y":10})", false, "missing argument x"},
      {"plugin:window|cursor_position", "{}", true, {{"x", 40.5}, {"y", 12.0}}},
      {"plugin:window|get_all_windows", "{}", true, json::array({"main"})},
      {"plugin:window|inner_position", "{}", true, position(202, 130, 2.0)},
      {"plugin:window|outer_position", "{}", true, position(200, 100, 2.0)},
      {"plugin:window|inner_size", "{}", true, size(1200, 800, 2.0)},
      {"plugin:window|outer_size", R"({"label":"main"})", true, size(1204, 834, 2.0)},
      {"plugin:window|outer_size", R"({"label":5})", false, "label must be a string"},
      {"plugin:window|scale_factor", "{}", true, 2.0},
      {"plugin:window|theme", "{}", true, "dark"},
      {"plugin:window|title", "{}", true, "Boards"},
      {"plugin:window|title", R"({"label":"other"})", false, "window other not found"},
      {"plugin:window|is_fullscreen", "{}", true, false},
      {"plugin:window|is_minimized", "{}", true, false},
      {"plugin:window|is_maximized", "{}", true, false},
      {"plugin:window|is_focused", "{}", true, true},
      {"plugin:window|is_decorated", "{}", true, true},
      {"plugin:window|is_resizable", "{}", true, true},
      {"plugin:window|is_maximizable", "{}", true, true},
      {"plugin:window|is_minimizable", "{}", true, false},
      {"plugin:window|is_closable", "{}", true, true},
      {"plugin:window|is_visible", "{}", true, true},
      {"plugin:window|is_enabled", "{}", true, true},

      {"plugin:webview|get_all_webviews", "{}", true, json::array({{{"label", "main"}, {"window_label", "main"}}})},
      {"plugin:webview|webview_position", "{}", true, position(0, 0, 2.0)},
      {"plugin:webview|webview_size", "{}", true, size(1200, 800, 2.0)},
      {"plugin:webview|webview_size", R"({"label":"gone"})", false, "window gone not found"},
  };
}

// Each test gets a fresh `PluginPage`, and `SetUp` installs two monitors, the main window's facts
// and a pointer position before any call is made.
class QueryCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    page.backend->set_monitors(std::vector<MonitorInfo>{kLeft, kRight});
    page.backend->set_window_facts("main", main_facts());
    // The pointer is answered as given, 40.5 and 12, and not divided by the window's scale.
    page.backend->set_cursor(trellis::backend::PhysicalPoint{40.5, 12});
  }
  PluginPage page;
};

// Every row runs once from the local page and once from each of the seven remote addresses, eight
// passes in all. A reply that is not valid JSON parses to a discarded value, which matches no
// expected answer.
TEST_F(QueryCommands, AnswerAsDocumentedFromTheLocalPageAndEveryGrantedRemotePattern) {
  std::vector<const char*> callers{kLocalPage};
  callers.insert(callers.end(), kRemotePages.begin(), kRemotePages.end());
  for (const char* caller : callers) {
    for (const auto& test_case : query_cases()) {
      SCOPED_TRACE(test_case.command + " " + test_case.arguments + " from " + caller);
      CommandReply reply = page.call(test_case.command, test_case.arguments, caller);
      EXPECT_EQ(reply.ok, test_case.ok) << reply.json;
      EXPECT_EQ(json::parse(reply.json, nullptr, false), test_case.answer);
    }
  }
}

// Both a foreign origin in the main window and the local page in window "other" get the same ACL
// refusal. This holds even for rows that would otherwise fail on their arguments, such as "[]",
// because the gate answers before the arguments are read.
TEST_F(QueryCommands, AreRefusedToPagesAndWindowsWithoutAGrant) {
  for (const auto& test_case : query_cases()) {
    for (auto [caller, window] : {std::pair{"https://elsewhere.example/", "main"}, std::pair{kLocalPage, "other"}}) {
      CommandReply reply = page.call(test_case.command, test_case.arguments, caller, window);
      EXPECT_EQ(reply, (CommandReply{false, json("Command " + test_case.command + " not allowed by ACL").dump()}));
    }
  }
}

// With no monitor list at all the monitor commands fail, and with no pointer `cursor_position`
// fails.
TEST_F(QueryCommands, MonitorAndPointerFailuresAreErrors) {
  page.backend->set_monitors(std::nullopt);
  page.backend->set_cursor(std::nullopt);
  EXPECT_EQ(page.error("plugin:window|available_monitors"), "the monitors cannot be read: no monitors");
  EXPECT_EQ(page.error("plugin:window|current_monitor"), "the monitors cannot be read: no monitors");
  EXPECT_EQ(page.error("plugin:window|cursor_position"), "the pointer cannot be read");
  // An empty but readable list is not a failure: `primary_monitor` and `current_monitor` answer
  // null.
  page.backend->set_monitors(std::vector<MonitorInfo>{});
  EXPECT_EQ(page.ok("plugin:window|primary_monitor"), nullptr);
  EXPECT_EQ(page.ok("plugin:window|current_monitor"), nullptr);
}

TEST_F(QueryCommands, StatesFollowTheWindow) {
  // The minimise runs on the backend's side as a change the page did not ask for. `drive`
  // processes it before the next call.
  page.backend->inject([&](trellis::backend::BackendHost&) {
    auto window = trellis::app::find_window_by_label(page.handle(), "main");
    (void)trellis::app::minimise_window(*window);
  });
  // Once minimised, the window answers as minimised and no longer focused.
  page.drive();
  EXPECT_EQ(page.ok("plugin:window|is_minimized"), true);
  EXPECT_EQ(page.ok("plugin:window|is_focused"), false);
}

// Each toggle flips the maximised state, so two toggles bring the window back to where it started.
TEST_F(QueryCommands, TheMaximiseToggleAndTheInspectorToggleTheirWindow) {
  EXPECT_EQ(page.ok("plugin:window|internal_toggle_maximize"), nullptr);
  EXPECT_EQ(page.ok("plugin:window|is_maximized"), true);
  EXPECT_EQ(page.ok("plugin:window|internal_toggle_maximize"), nullptr);
  EXPECT_EQ(page.ok("plugin:window|is_maximized"), false);
  // A window that may not be maximised is left as it is.
  WindowFacts fixed = main_facts();
  // `maximizable` stays true here, so it is the window not being resizable that keeps the toggle
  // from maximising it.
  fixed.resizable = false;
  page.backend->set_window_facts("main", fixed);
  EXPECT_EQ(page.ok("plugin:window|internal_toggle_maximize"), nullptr);
  EXPECT_EQ(page.ok("plugin:window|is_maximized"), false);

  // The inspector starts closed, and each toggle flips it.
  EXPECT_FALSE(page.main_window().devtools_open);
  EXPECT_EQ(page.ok("plugin:webview|internal_toggle_devtools"), nullptr);
  EXPECT_TRUE(page.main_window().devtools_open);
  EXPECT_EQ(page.ok("plugin:webview|internal_toggle_devtools"), nullptr);
  EXPECT_FALSE(page.main_window().devtools_open);
  // Closed by the user in between, it opens again at the next toggle.
  EXPECT_EQ(page.ok("plugin:webview|internal_toggle_devtools"), nullptr);
  // The user closing the inspector is delivered as a backend event. `drive` processes it, so the
  // window's state shows it closed before the next toggle.
  page.backend->inject_inspector_closed("main");
  page.drive();
  EXPECT_FALSE(page.main_window().devtools_open);
  // The toggle follows the inspector's real state, so after the user closed it this call opens it
  // rather than closing it.
  EXPECT_EQ(page.ok("plugin:webview|internal_toggle_devtools"), nullptr);
  EXPECT_TRUE(page.main_window().devtools_open);
}

}  // namespace
}  // namespace quillmoor::testing_support
