// Events: pages listen and emit; native window, menu and tray events reach
// the pages' listeners the same way.
#include <gtest/gtest.h>

#include <algorithm>

#include "context/access_table.h"
#include "context/manifests.h"
#include "page_fixture.h"
#include "trellis/acl/command_authority.h"
#include "trellis/base/label_glob.h"
#include "trellis/backend/headless/headless_backend.h"

namespace quillmoor::testing_support {
namespace {

using Kind = TrayInput::Kind;

// The exact refusal that listen and emit_to give for a target that is not an object, or whose kind
// is not one of the three spellings.
constexpr const char* kBadTarget = "target must be {\"kind\":\"Any\"|\"Window\"|\"Webview\",\"label\"}";

// The message that deliveries() is expected to yield for one listener call: the handler number,
// the event, the id that listen returned, and the payload.
json delivered(unsigned handler, const std::string& event, const json& id, const json& payload) {
  return {{"handler", handler}, {"event", event}, {"id", id}, {"payload", payload}};
}

TEST(EventCommands, ListenersGetWhatIsEmittedInOrderUntilTheyUnlisten) {
  PluginPage page;
  // listen answers with the listener's id. Deliveries carry that id, and unlisten later takes it
  // as eventId.
  auto any = page.ok("plugin:event|listen", R"({"event":"board:changed","handler":11})");
  auto mine = page.ok("plugin:event|listen",
                      R"({"event":"board:changed","target":{"kind":"Window","label":"main"},"handler":12})");
  auto other = page.ok("plugin:event|listen",
                       R"({"event":"board:changed","target":{"kind":"Webview","label":"side"},"handler":13})");
  EXPECT_NE(any, mine);
  // An emit with no target reaches all three listeners, whatever their targets, in the order they
  // were registered.
  EXPECT_EQ(page.ok("plugin:event|emit", R"({"event":"board:changed","payload":{"n":1}})"), nullptr);
  EXPECT_EQ(page.ok("plugin:event|emit", R"({"event":"board:changed","payload":[2]})"), nullptr);
  // No listener is registered for board:other, so this emit adds nothing to the expected list.
  EXPECT_EQ(page.ok("plugin:event|emit", R"({"event":"board:other","payload":3})"), nullptr);
  // Per the expected list, emit_to the side webview reaches handlers 11 and 13 but not the
  // Window-main listener 12.
  EXPECT_EQ(page.ok("plugin:event|emit_to",
                    R"({"target":{"kind":"Webview","label":"side"},"event":"board:changed","payload":"s"})"),
            nullptr);
  // With no payload given, the listeners receive null, as the last two expected entries show.
  EXPECT_EQ(page.ok("plugin:event|emit_to",
                    R"({"target":{"kind":"Window","label":"main"},"event":"board:changed"})"),
            nullptr);
  EXPECT_EQ(deliveries(page), (std::vector<json>{
                                  delivered(11, "board:changed", any, {{"n", 1}}),
                                  delivered(12, "board:changed", mine, {{"n", 1}}),
                                  delivered(13, "board:changed", other, {{"n", 1}}),
                                  delivered(11, "board:changed", any, {2}),
                                  delivered(12, "board:changed", mine, {2}),
                                  delivered(13, "board:changed", other, {2}),
                                  delivered(11, "board:changed", any, "s"),
                                  delivered(13, "board:changed", other, "s"),
                                  delivered(11, "board:changed", any, nullptr),
                                  delivered(12, "board:changed", mine, nullptr),
                              }));
  // Records the script count so that the check after unlistening looks only at scripts evaluated
  // from here on.
  const std::size_t seen = page.main_window().evaluated_scripts.size();
  for (const json& id : {any, mine, other}) {
    EXPECT_EQ(page.ok("plugin:event|unlisten", json{{"event", "board:changed"}, {"eventId", id}}.dump()), nullptr);
  }
  // Unlistening an id that was never handed out still answers null rather than an error.
  EXPECT_EQ(page.ok("plugin:event|unlisten", R"({"event":"board:changed","eventId":999})"), nullptr);
  EXPECT_EQ(page.ok("plugin:event|emit", R"({"event":"board:changed"})"), nullptr);
  EXPECT_TRUE(deliveries(page, seen).empty());
}

TEST(EventCommands, AnEmitIsOneScriptPerPageWithThePayloadOnce) {
  PluginPage page;
  std::vector<json> ids;
  // 2000 listeners on one event make a large fan-out, so a per-listener script or a repeated
  // payload would show up in the two checks below.
  for (unsigned handler = 1; handler <= 2000; ++handler) {
    ids.push_back(page.ok("plugin:event|listen", json{{"event", "big"}, {"handler", handler}}.dump()));
  }
  // A listener on another event must not appear among the deliveries of "big".
  page.ok("plugin:event|listen", R"({"event":"small","handler":9})");
  const std::size_t before = page.main_window().evaluated_scripts.size();
  const std::string marker = "payload-marker";
  page.ok("plugin:event|emit", json{{"event", "big"}, {"payload", {{"text", marker}}}}.dump());
  const auto& scripts = page.main_window().evaluated_scripts;
  ASSERT_EQ(scripts.size(), before + 1);
  const std::string& script = scripts.back();
  // find equal to rfind means the marker occurs at most once. The delivery check below then proves
  // it occurs, so the payload is embedded exactly once for all 2000 handlers.
  EXPECT_EQ(script.find(marker), script.rfind(marker));
  std::vector<json> expected;
  for (unsigned handler = 1; handler <= 2000; ++handler) {
    expected.push_back(delivered(handler, "big", ids[handler - 1], {{"text", marker}}));
  }
  EXPECT_EQ(deliveries(page, before), expected);
}

// The bridge's callback ids start again at 1 in a new page: an old
// listener left behind would run whatever the new page registered under its
// handler id.
TEST(EventCommands, ANewPageEndsTheOldPagesListeners) {
  // The fixture hook copies the first window definition as a second window labelled "side". It
  // then widens every grant of plugin:event|listen with a "side" pattern and rebuilds the command
  // authority from the changed table, replacing the one in the context.
  PluginPage page([](trellis::app::AppContext& context) {
    auto side = context.configuration.app_options.window_definitions.front();
    side.label = "side";
    context.configuration.app_options.window_definitions.push_back(side);
    // The page of window "side" may listen too.
    auto manifests = build_manifest_map();
    auto table = build_resolved_access_table(manifests);
    for (auto& grant : *table.allowed_commands.find("plugin:event|listen")) {
      grant.window_patterns.push_back(trellis::compile_label_glob("side").value());
    }
    context.command_authority = trellis::acl::build_command_authority(std::move(manifests), std::move(table));
  });
  for (unsigned handler = 1; handler <= 100; ++handler) {
    page.ok("plugin:event|listen", json{{"event", "tick"}, {"handler", handler}}.dump());
  }
  // The side page registers handler 1, the same number the main page used, so the two pages'
  // listeners can only be told apart by page.
  auto side = page.call("plugin:event|listen", R"({"event":"tick","handler":1})", kLocalPage, "side");
  ASSERT_TRUE(side.ok) << side.json;
  // Reloading main ends its 100 listeners. A load for the unknown window "nowhere" must change
  // nothing, and drive() processes both injected loads.
  page.backend->inject_page_load("main");
  page.backend->inject_page_load("nowhere");
  page.drive();

  const std::size_t before = page.main_window().evaluated_scripts.size();
  page.ok("plugin:event|emit", R"({"event":"tick"})");
  // No script reaches main for tick, because every tick listener there belonged to the ended page.
  EXPECT_EQ(page.main_window().evaluated_scripts.size(), before);
  // The other window's page is still the same page.
  EXPECT_EQ(deliveries(page, 0, "side"), (std::vector<json>{delivered(1, "tick", json::parse(side.json), nullptr)}));

  // A listener made by the new page works. The following tick emit still reaches nothing in main,
  // so the only delivery after `before` is the one for "other".
  auto other = page.ok("plugin:event|listen", R"({"event":"other","handler":1})");
  page.ok("plugin:event|emit", R"({"event":"tick"})");
  page.ok("plugin:event|emit", R"({"event":"other","payload":2})");
  EXPECT_EQ(deliveries(page, before), (std::vector<json>{delivered(1, "other", other, 2)}));

  // Each reload ends the page before it; unlistening an ended listener is
  // no error.
  page.backend->inject_page_load("main");
  // The second reload ends the listener made at the previous step, so unlistening it afterwards
  // answers null and the emit below adds no delivery, leaving the count at 1.
  page.drive();
  EXPECT_EQ(page.ok("plugin:event|unlisten", json{{"event", "other"}, {"eventId", other}}.dump()), nullptr);
  page.ok("plugin:event|emit", R"({"event":"other"})");
  EXPECT_EQ(deliveries(page, before).size(), 1u);
}

TEST(EventCommands, AScriptCannotBreakOutOfItsPayload) {
  PluginPage page;
  page.ok("plugin:event|listen", R"({"event":"x","handler":1})");
  // The payload holds a quote, a statement, a comment opener, U+2028 and a closing script tag,
  // each of which could end an unescaped string literal or script.
  page.ok("plugin:event|emit", R"({"event":"x","payload":"\");alert(1);//\u2028</script>"})");
  const std::string& script = page.main_window().evaluated_scripts.back();
  // ASCII only: the line separator cannot end the script's string early.
  EXPECT_TRUE(std::all_of(script.begin(), script.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
  // Despite the escaping, the page still receives the exact original string.
  EXPECT_EQ(deliveries(page).back()["payload"], "\");alert(1);//\u2028</script>");
}

TEST(EventCommands, RefuseBadNamesTargetsAndHandlers) {
  PluginPage page;
  // Each row names a command, its arguments and the exact error expected. They cover length bounds
  // of 1 to 256 characters, the allowed characters, handler range up to 2^32-1, and missing
  // fields.
  expect_errors(page, {
      {"plugin:event|listen", R"({"event":"","handler":1})", "event must be 1 to 256 characters"},
      {"plugin:event|listen", json{{"event", std::string(257, 'a')}, {"handler", 1}}.dump(),
       "event must be 1 to 256 characters"},
      {"plugin:event|listen", R"({"event":"a b","handler":1})",
       "event may hold only letters, digits, '-', '/', ':' and '_'"},
      {"plugin:event|listen", R"({"event":"a","handler":-1})", "handler must be an unsigned integer up to 4294967295"},
      {"plugin:event|listen", R"({"event":"a","handler":4294967296})",
       "handler must be an unsigned integer up to 4294967295"},
      {"plugin:event|listen", R"({"event":"a"})", "missing argument handler"},
      {"plugin:event|listen", R"({"event":"a","handler":1,"target":{"kind":"tab"}})",
       kBadTarget},
      {"plugin:event|listen", R"({"event":"a","handler":1,"target":{"kind":"Window"}})",
       "target.label must be a string"},
      {"plugin:event|unlisten", R"({"event":"a","eventId":"1"})",
       "eventId must be an unsigned integer up to 4294967295"},
      // The forms of other event interfaces are not this one's.
      {"plugin:event|listen", R"({"event":"a","handler":1,"target":{"kind":"any"}})", kBadTarget},
      {"plugin:event|listen", R"({"event":"a","handler":1,"target":{"kind":"window","label":"main"}})", kBadTarget},
      {"plugin:event|unlisten", R"({"event":"a","event_id":1})", "missing argument eventId"},
      {"plugin:event|emit", R"({"payload":1})", "missing argument event"},
      {"plugin:event|emit_to", R"({"event":"a"})", "missing argument target"},
      {"plugin:event|emit_to", R"({"event":"a","target":"main"})",
       kBadTarget},
  });
  // None of the refused listen calls may have registered a listener, so emitting "a" must deliver
  // nothing.
  page.ok("plugin:event|emit", R"({"event":"a"})");
  EXPECT_TRUE(deliveries(page).empty());
}

TEST(EventCommands, NativeWindowMenuAndTrayEventsReachTheListeners) {
  PluginPage page;
  // All three native events share handler 5. Only the event name in each delivery tells them
  // apart.
  for (const char* name : {"trellis://close-requested", "trellis://menu", "trellis://tray"}) {
    page.ok("plugin:event|listen", json{{"event", name}, {"handler", 5}}.dump());
  }
  page.drive();  // the window listener's registration
  const std::size_t start = page.main_window().evaluated_scripts.size();

  // The shell still minimises on close; the page hears of the request.
  page.backend->inject_close_request("main");
  page.drive();
  EXPECT_TRUE(page.main_window().minimised);

  // Builds an item with the page id "save", a menu holding it, and a tray icon using that menu.
  // native_id is the id the backend gave the item, and the selection is injected by that id.
  auto item = page.ok("plugin:menu|new", R"({"kind":"item","options":{"id":"save","text":"Save"}})");
  auto menu = page.ok("plugin:menu|new", json{{"kind", "menu"}, {"options", {{"items", {item["rid"]}}}}}.dump());
  auto tray = page.ok("plugin:tray|new", json{{"options", {{"menu", menu["rid"]}}}}.dump());
  const std::string tray_id = tray["id"];
  const auto* tray_state = page.backend->tray(tray_id);
  const std::string native_id = tray_state->menu->items.at(0).id;
  ::testing::internal::CaptureStdout();
  page.backend->inject_menu_selection(native_id);
  // Selecting this item does not end the run; only the quit item does, as the next test shows.
  EXPECT_FALSE(page.drive().ended);
  // The shell's menu listener hears of the item by the id the page gave it.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "menu item MenuId(\"save\") not handled\n");

  // The tray's own rect is taken from the backend state. A button down then up at the same point
  // makes one left click, which opens the tray menu.
  trellis::backend::PhysicalRect rect = *tray_state->rect;
  page.backend->inject_tray_input(tray_id, {Kind::kButtonDown, MouseButton::kLeft, PhysicalPoint{805, 6}, rect});
  page.backend->inject_tray_input(tray_id, {Kind::kButtonUp, MouseButton::kLeft, PhysicalPoint{805, 6}, rect});
  page.drive();
  EXPECT_EQ(tray_state->menu_popups.size(), 1u);  // menu on left click by default

  std::vector<std::string> names;
  json last_tray;
  // Collects the event names delivered since `start` and keeps the payload of the last tray event,
  // which must describe the click.
  for (const json& message : deliveries(page, start)) {
    names.push_back(message["event"]);
    if (message["event"] == "trellis://tray") last_tray = message["payload"];
  }
  // At least three deliveries are needed: the close request, the menu selection and one or more
  // tray events, with a tray event last.
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[0], "trellis://close-requested");
  EXPECT_EQ(names[1], "trellis://menu");
  EXPECT_EQ(deliveries(page, start)[1]["payload"], (json{{"id", "save"}}));
  EXPECT_EQ(names.back(), "trellis://tray");
  // The tray payload carries the page-visible tray id, the click kind, the point as floating
  // values, the icon rect, and the button with its Up state.
  EXPECT_EQ(last_tray, (json{{"id", tray_id},
                             {"kind", "Click"},
                             {"position", {{"x", 805.0}, {"y", 6.0}}},
                             {"rect", {{"x", rect.x}, {"y", rect.y}, {"width", rect.width}, {"height", rect.height}}},
                             {"button", "Left"},
                             {"button_state", "Up"}}));
}

// A page-made item whose id is "quit" ends the run through the shell's own quit handling and
// prints the same line.
TEST(EventCommands, APageMadeQuitItemQuitsLikeTheTrayItem) {
  PluginPage page;
  auto item = page.ok("plugin:menu|new", R"({"kind":"item","options":{"id":"quit","text":"Quit"}})");
  auto menu = page.ok("plugin:menu|new", json{{"kind", "menu"}, {"options", {{"items", {item["rid"]}}}}}.dump());
  auto tray = page.ok("plugin:tray|new", json{{"options", {{"menu", menu["rid"]}}}}.dump());
  const auto* tray_state = page.backend->tray(tray["id"].get<std::string>());
  ::testing::internal::CaptureStdout();
  page.backend->inject_menu_selection(tray_state->menu->items.at(0).id);
  EXPECT_TRUE(page.drive().ended);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "quit menu item was clicked\n");
}

TEST(EventCommands, TheShellsTrayEventsStayTheShells) {
  PluginPage page;
  page.ok("plugin:event|listen", R"({"event":"trellis://tray","handler":5})");
  ::testing::internal::CaptureStdout();
  page.click(MouseButton::kRight);
  page.drive();
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(deliveries(page).empty());
}

}  // namespace
}  // namespace quillmoor::testing_support
