// The shell's behaviour end to end on the headless backend: start, close,
// tray, menu, page calls and the loop's end.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "context/access_table.h"
#include "context/manifests.h"
#include "page_fixture.h"
#include "shell_fixture.h"
#include "src/lib/setup_shell.h"
#include "trellis/app/bridge_protocol.h"
#include "trellis/app/command_reply.h"
#include "trellis/app/tray_event_maker.h"
#include "trellis/app/window_config.h"
#include "trellis/assets/asset_request.h"
#include "trellis/js/page_scripts.h"
#include "trellis/js/plugin_api_scripts.h"

namespace quillmoor::testing_support {
namespace {

using trellis::backend::CommandReply;
using trellis::backend::PageCallMessage;
using trellis::backend::Transport;
using Kind = TrayInput::Kind;

// Ends the capture begun by the matching `CaptureStdout`, so each call needs one before it.
std::string captured_stdout() { return ::testing::internal::GetCapturedStdout(); }

TEST(ShellStart, WindowMainHasItsPageScriptsInOrderAndThePluginsAreRegistered) {
  ShellApp shell;
  const auto& window = shell.main_window();
  EXPECT_TRUE(window.visible);
  EXPECT_FALSE(window.minimised);
  EXPECT_TRUE(window.has_icon);
  EXPECT_EQ(window.loaded_url, "https://www.quillmoor.example/org/index");

  // Checking that the key appears in the text shows that the bridge script carries this run's
  // invoke key, not a fixed one.
  std::string bridge = trellis::app::bridge_script_with_key(shell.state().invoke_key);
  EXPECT_NE(bridge.find(shell.state().invoke_key), std::string::npos);
  // No shell page script: the setup step registers that plug-in later.
  std::vector<std::string> expected = {bridge,
                                       std::string(trellis::js::kGlobalApiScript),
                                       std::string(trellis::js::kCoreApiScript),
                                       std::string(trellis::js::kNotificationPageScript),
                                       std::string(trellis::js::kPathPageScript),
                                       std::string(trellis::js::kWindowPageScript),
                                       std::string(trellis::js::kLogApiScript),
                                       std::string(trellis::js::kNotificationApiScript),
                                       std::string(trellis::js::kShellApiScript)};
  // The bridge comes first, then the global and core APIs, then each plug-in's page script in
  // registration order, then the API scripts. The shell API script is there even though the
  // shell's page script is not.
  EXPECT_EQ(window.init_scripts, expected);

  // Registration order: the builder's notification plug-in and the core plug-ins as assembled,
  // then the shell plug-in added by the setup step.
  EXPECT_EQ(shell.state().plugins.names(),
            (std::vector<std::string>{"notification", "path", "event", "window", "webview", "app", "resources",
                                      "image", "menu", "tray", "__TRELLIS_CHANNEL__", "shell"}));
  EXPECT_TRUE(shell.state().setup_run);

  const auto* tray = shell.backend->tray(shell.tray_id());
  ASSERT_NE(tray, nullptr);
  EXPECT_TRUE(tray->present);
  EXPECT_TRUE(tray->has_icon);
  // An empty optional here means no tooltip was set on the icon.
  EXPECT_FALSE(tray->tooltip);
  EXPECT_EQ(shell.backend->menu_count(), 1u);
}

TEST(ShellStart, AWindowWithoutCreateIsSkippedAndTheSetupStillRuns) {
  ShellApp shell([](trellis::app::AppContext& context) {
    // The extra definition is a copy of main's with a new label, so only `create = false` sets it
    // apart.
    auto extra = context.configuration.app_options.window_definitions.front();
    extra.label = "later";
    extra.create = false;
    context.configuration.app_options.window_definitions.push_back(extra);
  });
  EXPECT_EQ(shell.backend->window("later"), nullptr);
  EXPECT_NE(shell.backend->window("main"), nullptr);
  // A non-empty tray id shows the setup step still ran after the skipped window.
  EXPECT_FALSE(shell.tray_id().empty());
}

// A backend may raise its ready event on every run: the windows, the tray
// icon and the setup step's plug-in are made once all the same.
TEST(ShellStart, TheReadyStepRunsOnceHoweverOftenTheLoopRuns) {
  ShellApp shell;
  auto made = [&] {
    // Both locks are held together so that the two counts come from the same moment.
    std::lock_guard<std::mutex> hold_windows(shell.state().windows_lock);
    std::lock_guard<std::mutex> hold_trays(shell.state().trays_lock);
    return std::make_pair(shell.state().windows.size(), shell.state().trays.size());
  };
  const auto first = made();
  const auto plugins = shell.state().plugins.names();
  ASSERT_EQ(first.first, 1u);
  for (int run = 0; run < 2; ++run) {
    // Calls the host's ready entry directly, as a backend raising its ready event again would, and
    // then drives the loop.
    shell.backend->inject([](trellis::backend::BackendHost& host) { host.on_ready(); });
    EXPECT_FALSE(shell.drive().ended);
  }
  EXPECT_EQ(made(), first);
  EXPECT_EQ(shell.state().plugins.names(), plugins);
}

// Ids come from a counter shared by the whole process, so two calls in a row differ by one, for
// example "5" then "6", whatever other tests have used.
TEST(ShellStart, TrayIdsComeFromOneCounter) {
  std::string first = trellis::app::next_tray_id();
  EXPECT_EQ(trellis::app::next_tray_id(), std::to_string(std::stoul(first) + 1));
}

TEST(ShellClose, ACloseRequestMinimisesAndKeepsTheWindowEveryTime) {
  ShellApp shell;
  ::testing::internal::CaptureStdout();
  for (int i = 0; i < 3; ++i) {
    shell.backend->inject_close_request("main");
    EXPECT_FALSE(shell.drive().ended);
    EXPECT_FALSE(shell.main_window().destroyed);
    // Minimised but still visible, and not destroyed: the close is turned into a minimise.
    EXPECT_TRUE(shell.main_window().minimised);
    EXPECT_TRUE(shell.main_window().visible);
  }
  // A close writes nothing, unlike the quit item.
  EXPECT_EQ(captured_stdout(), "");
  EXPECT_TRUE(shell.backend->tray(shell.tray_id())->present);
}

TEST(ShellClose, WindowEventsOtherThanACloseNeitherMinimiseNorWrite) {
  namespace backend = trellis::backend;
  ShellApp shell;
  const backend::WindowChange changes[] = {
      backend::WindowResized{{900, 700}},
      backend::WindowMoved{{20, 30}},
      backend::WindowFocusChanged{false},
      backend::WindowFocusChanged{true},
      backend::WindowScaleFactorChanged{2, {1800, 1400}},
      backend::WindowThemeChanged{trellis::app::Theme::kDark},
  };
  for (const auto& change : changes) {
    // The variant's index tells which change failed.
    SCOPED_TRACE(change.index());
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    shell.backend->inject_window_change("main", change);
    EXPECT_FALSE(shell.drive().ended);
    EXPECT_EQ(captured_stdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(shell.main_window().minimised);
    EXPECT_TRUE(shell.main_window().visible);
    EXPECT_FALSE(shell.main_window().destroyed);
  }
  // The listener still turns a close into a minimise.
  shell.backend->inject_close_request("main");
  shell.drive();
  EXPECT_TRUE(shell.main_window().minimised);
}

TEST(ShellClose, WithoutATrayHostACloseEndsTheProgramAsQuitWould) {
  // Not started, so the tray host can be switched off before the first drive runs the ready event.
  ShellApp shell(nullptr, false);
  shell.backend->set_has_tray(false);
  shell.drive();
  ::testing::internal::CaptureStdout();
  shell.backend->inject_close_request("main");
  auto outcome = shell.drive();
  EXPECT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.status, 0);
  // Nothing is printed and the window is hidden, not destroyed.
  EXPECT_EQ(captured_stdout(), "");
  EXPECT_FALSE(shell.main_window().destroyed);
  EXPECT_FALSE(shell.main_window().visible);
}

TEST(ShellClose, OnceAPageHasRemovedTheTrayIconACloseEndsTheProgram) {
  PluginPage page;
  page.backend->inject_close_request("main");
  EXPECT_FALSE(page.drive().ended);
  EXPECT_TRUE(page.main_window().minimised);
  // Removing the icon through the tray plug-in's command from a page leaves the next close with no
  // icon to fall back on.
  ASSERT_EQ(page.ok("plugin:tray|remove_by_id", nlohmann::json{{"id", page.tray_id()}}.dump()), nullptr);
  page.backend->inject_close_request("main");
  auto outcome = page.drive();
  EXPECT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_FALSE(page.main_window().destroyed);
}

// The tray is asked at each close: one that appears later makes closing
// minimise, one that goes makes closing end the program.
TEST(ShellClose, ATrayThatComesOrGoesDecidesEachCloseAnew) {
  ShellApp shell(nullptr, false);
  shell.backend->set_has_tray(false);
  shell.drive();
  // The tray host is switched on after the ready step. The close still minimises, showing that the
  // check is made at the close itself.
  shell.backend->set_has_tray(true);
  shell.backend->inject_close_request("main");
  EXPECT_FALSE(shell.drive().ended);
  EXPECT_TRUE(shell.main_window().minimised);
  shell.backend->set_has_tray(false);
  shell.backend->inject_close_request("main");
  auto outcome = shell.drive();
  EXPECT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.status, 0);
}

TEST(ShellClose, TheLastWindowGoneByOtherMeansEndsWithZero) {
  ShellApp shell;
  shell.backend->inject_window_destroyed("main");
  auto outcome = shell.drive();
  EXPECT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.status, 0);
  // The exit clean-up removed the icon; `tray_id()` still finds it only because the id was cached
  // at start.
  EXPECT_FALSE(shell.backend->tray(shell.tray_id())->present);
}

// `adjust` edits the context before the build, and `close_first` minimises main with a close
// before the click. The last three fields are main's expected visible, minimised and focused
// states after the click.
struct LeftClickCase {
  const char* name;
  std::function<void(trellis::app::AppContext&)> adjust;
  bool close_first;
  bool visible_after, minimised_after, focused_after;
};

// The first three cases end shown, not minimised and focused. A window minimised by a close stays
// minimised and unfocused after the left click.
TEST(ShellTray, LeftReleaseShowsAndFocusesWindowMainOnly) {
  const LeftClickCase cases[] = {
      {"hidden", [](auto& c) { c.configuration.app_options.window_definitions[0].visible = false; }, false, true,
       false, true},
      {"behind", [](auto& c) { c.configuration.app_options.window_definitions[0].focus = false; }, false, true,
       false, true},
      {"focused", nullptr, false, true, false, true},
      {"minimised", nullptr, true, true, true, false},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    ShellApp shell(test_case.adjust);
    if (test_case.close_first) shell.backend->inject_close_request("main");
    shell.drive();
    ::testing::internal::CaptureStdout();
    shell.click(MouseButton::kLeft);
    shell.drive();
    // Only the press is printed as unhandled. The release is the event that acts on the window, so
    // it writes no line.
    EXPECT_EQ(captured_stdout(), tray_line(shell, "Click", {810, 12}, ", button: Left, button_state: Down"));
    EXPECT_EQ(shell.main_window().visible, test_case.visible_after);
    EXPECT_EQ(shell.main_window().minimised, test_case.minimised_after);
    EXPECT_EQ(shell.main_window().focused, test_case.focused_after);
    EXPECT_EQ(shell.main_window().foreground, test_case.focused_after);
    // A left click never pops up the menu.
    EXPECT_TRUE(shell.backend->tray(shell.tray_id())->menu_popups.empty());
  }
}

TEST(ShellTray, OtherButtonsAreWrittenAndOnlyRightDownOpensTheMenu) {
  ShellApp shell;
  ::testing::internal::CaptureStdout();
  shell.click(MouseButton::kRight, {801, 3});
  shell.click(MouseButton::kMiddle, {802, 4});
  shell.tray(Kind::kDoubleClick, MouseButton::kLeft, {803, 5});
  shell.drive();
  // Every press and release of the other buttons is printed, and so is the double click, each at
  // its own position.
  EXPECT_EQ(captured_stdout(), tray_line(shell, "Click", {801, 3}, ", button: Right, button_state: Down") +
                                   tray_line(shell, "Click", {801, 3}, ", button: Right, button_state: Up") +
                                   tray_line(shell, "Click", {802, 4}, ", button: Middle, button_state: Down") +
                                   tray_line(shell, "Click", {802, 4}, ", button: Middle, button_state: Up") +
                                   tray_line(shell, "DoubleClick", {803, 5}, ", button: Left"));
  // Exactly one popup, at the position of the right button's press; neither the right release nor
  // the middle button adds one.
  EXPECT_EQ(shell.backend->tray(shell.tray_id())->menu_popups, (std::vector<PhysicalPoint>{{801, 3}}));
}

TEST(ShellTray, HoverGivesEnterMovesAndALeaveAfterTheTimer) {
  ShellApp shell;
  ::testing::internal::CaptureStdout();
  // The first motion gives Enter and the second, at a new point, gives Move. The third, at the
  // same point, gives no line.
  shell.tray(Kind::kMotion, MouseButton::kLeft, {805, 5});
  shell.tray(Kind::kMotion, MouseButton::kLeft, {806, 5});
  shell.tray(Kind::kMotion, MouseButton::kLeft, {806, 5});
  shell.backend->set_cursor(PhysicalPoint{807, 5});
  // One check period with the cursor still over the icon must produce no Leave.
  shell.backend->advance_clock(trellis::app::kTrayLeaveCheckPeriod);  // still inside
  shell.drive();
  std::string hovering = tray_line(shell, "Enter", {805, 5}, "") + tray_line(shell, "Move", {806, 5}, "");
  EXPECT_EQ(captured_stdout(), hovering);
  ::testing::internal::CaptureStdout();
  shell.backend->set_cursor(PhysicalPoint{700, 300});
  shell.backend->advance_clock(trellis::app::kTrayLeaveCheckPeriod);
  shell.drive();
  // The Leave carries the last reported motion position, not the cursor's current one. Once it has
  // fired, no timer is left pending.
  EXPECT_EQ(captured_stdout(), tray_line(shell, "Leave", {806, 5}, ""));
  EXPECT_EQ(shell.backend->pending_timer_count(), 0u);
}

TEST(ShellMenu, QuitWritesItsLineRemovesTheIconHidesTheWindowAndEndsWithZero) {
  ShellApp shell;
  ::testing::internal::CaptureStdout();
  shell.backend->inject_menu_selection("quit");
  auto outcome = shell.drive();
  EXPECT_EQ(captured_stdout(), "quit menu item was clicked\n");
  EXPECT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.status, 0);
  // Possible only because the fixture cached the id before quit's clean-up removed the icon.
  EXPECT_FALSE(shell.backend->tray(shell.tray_id())->present);
  EXPECT_FALSE(shell.main_window().visible);
  // Once the loop has ended, posting to it fails.
  EXPECT_FALSE(trellis::app::post_to_event_loop(shell.handle(), [] {}));
}

TEST(ShellMenu, TwoQuitsInARowEndOnce) {
  ShellApp shell;
  ::testing::internal::CaptureStdout();
  shell.backend->inject_menu_selection("quit");
  shell.backend->inject_menu_selection("quit");
  auto outcome = shell.drive();
  // Both queued selections are handled and printed, yet the loop ends only once.
  EXPECT_EQ(captured_stdout(), "quit menu item was clicked\nquit menu item was clicked\n");
  EXPECT_TRUE(outcome.ended);
}

// Only the exact id "quit" is handled: case, a trailing space, a prefix, an extension and the
// empty id all fall through. The printed id is escaped, so a quote, a backslash, a tab and a
// newline appear as \", \\, \t and \n.
TEST(ShellMenu, EveryOtherIdIsNotHandled) {
  ShellApp shell;
  const std::pair<const char*, const char*> cases[] = {
      {"Quit", "menu item MenuId(\"Quit\") not handled\n"},
      {"QUIT", "menu item MenuId(\"QUIT\") not handled\n"},
      {"quit ", "menu item MenuId(\"quit \") not handled\n"},
      {"qui", "menu item MenuId(\"qui\") not handled\n"},
      {"quits", "menu item MenuId(\"quits\") not handled\n"},
      {"", "menu item MenuId(\"\") not handled\n"},
      {"a\"b\\c\td\ne", "menu item MenuId(\"a\\\"b\\\\c\\td\\ne\") not handled\n"},
  };
  for (const auto& [id, expected] : cases) {
    ::testing::internal::CaptureStdout();
    shell.backend->inject_menu_selection(id);
    // An unhandled id never ends the loop.
    EXPECT_FALSE(shell.drive().ended);
    EXPECT_EQ(captured_stdout(), expected);
  }
}

// `stdout_text` is what the command table prints, and `reply` is the single reply expected, as a
// success flag and JSON text.
struct PageCallCase {
  const char* command;
  const char* caller_url;
  std::string arguments;  // JSON text; "raw" for a byte body
  const char* stdout_text;
  CommandReply reply;
};

// A command without a plug-in prefix goes to the command table from any caller, even with a byte
// body or a caller URL that does not parse. A near miss is "not found" under its exact text, so a
// leading space gives two spaces in the message. "Plugin:" with a capital is not a plug-in call.
// Plug-in calls face the access check: window|title passes only from localhost and the two
// protocol hosts. The channel's fetch is admitted from any page and fails only because nothing is
// queued.
TEST(ShellPageCalls, TheCommandTableAndTheGateAnswerEachCallOnceOnBothTransports) {
  ShellApp shell;
  const char* local = "trellis://localhost/index.html";
  const char* remote = "https://www.quillmoor.example/org/index";
  const char* line = "I was invoked from JavaScript!\n";
  const PageCallCase cases[] = {
      {"my_custom_command", local, "{}", line, {true, "null"}},
      {"my_custom_command", remote, "[1,2]", line, {true, "null"}},
      {"my_custom_command", "http://elsewhere.example/", "42", line, {true, "null"}},
      {"my_custom_command", "not a url", "raw", line, {true, "null"}},
      {"my_custom_comman", local, "{}", "", {false, "\"Command my_custom_comman not found\""}},
      {"my_custom_commandd", local, "{}", "", {false, "\"Command my_custom_commandd not found\""}},
      {"MY_CUSTOM_COMMAND", local, "{}", "", {false, "\"Command MY_CUSTOM_COMMAND not found\""}},
      {" my_custom_command", remote, "{}", "", {false, "\"Command  my_custom_command not found\""}},
      {"", local, "{}", "", {false, "\"Command  not found\""}},
      {"Plugin:window|title", local, "{}", "", {false, "\"Command Plugin:window|title not found\""}},
      {"plugin:window|my_custom_command", local, "{}", "",
       {false, "\"Command plugin:window|my_custom_command not allowed by ACL\""}},
      {"plugin:shell|open", local, "{}", "", {false, "\"Command plugin:shell|open not allowed by ACL\""}},
      {"plugin:window|title", "http://elsewhere.example/", "{}", "",
       {false, "\"Command plugin:window|title not allowed by ACL\""}},
      {"plugin:window|title", local, "{}", "", {true, "\"Quillmoor\""}},
      // The pages of the protocols the backend registers are the application's own.
      {"plugin:window|title", "trellis://trellis.localhost/index.html", "{}", "", {true, "\"Quillmoor\""}},
      {"plugin:window|title", "trellis://trellis-ipc.localhost/", "{}", "", {true, "\"Quillmoor\""}},
      {"plugin:window|title", "trellis://other.localhost/", "{}", "",
       {false, "\"Command plugin:window|title not allowed by ACL\""}},
      {"plugin:window|title", "trellis://trellis.quillmoor.example/", "{}", "",
       {false, "\"Command plugin:window|title not allowed by ACL\""}},
      {"plugin:window|title", "trellis://trellis/", "{}", "",
       {false, "\"Command plugin:window|title not allowed by ACL\""}},
      {"plugin:window|title", "http://trellis.localhost/", "{}", "",
       {false, "\"Command plugin:window|title not allowed by ACL\""}},
      {"plugin:__TRELLIS_CHANNEL__|fetch", "http://elsewhere.example/", "{}", "",
       {false, "\"no channel data is queued for this page\""}},
  };
  for (Transport transport : {Transport::kRequest, Transport::kPostedMessage}) {
    for (const auto& test_case : cases) {
      SCOPED_TRACE(std::string(test_case.command) + " from " + test_case.caller_url);
      PageCallMessage call;
      call.command = test_case.command;
      // "raw" stands for a three-byte body instead of JSON text.
      if (test_case.arguments == "raw") {
        call.arguments = PageCallMessage::Raw{{0, 1, 2}};
      } else {
        call.arguments = PageCallMessage::Json{test_case.arguments};
      }
      call.callback_id = 7;
      call.error_id = 8;
      call.invoke_key = shell.state().invoke_key;
      call.window_label = "main";
      call.webview_label = "main";
      call.caller_url = test_case.caller_url;
      call.transport = transport;
      ::testing::internal::CaptureStdout();
      // The returned record collects what the backend was told: the replies and whether the reply
      // sink was released.
      auto record = shell.backend->inject_page_call(std::move(call));
      shell.drive();
      EXPECT_EQ(captured_stdout(), test_case.stdout_text);
      // Exactly one reply per call on both transports, and the sink is released afterwards.
      EXPECT_EQ(record->replies, std::vector<CommandReply>{test_case.reply});
      EXPECT_TRUE(record->sink_released);
    }
  }
}

TEST(ShellPageCalls, AnAdmittedCallThatNothingHandlesIsNotFoundUnderItsCommandName) {
  const std::pair<const char*, const char*> cases[] = {
      {"plugin:window|no_such_command", "\"Command no_such_command not found\""},  // the plug-in lacks it
      {"plugin:notification|notify", "\"Command notify not found\""},              // a plug-in without commands
      {"plugin:ghost|run", "\"Command run not found\""},                           // no such plug-in
      {"plugin:ghost|run|more", "\"Command run not found\""},
      {"plugin:ghost", "\"Command  not found\""},
  };
  // Each case command gets the same grant as window|title, so the gate admits them all and only
  // the lookup can fail.
  ShellApp shell([&](trellis::app::AppContext& context) {
    trellis::acl::ManifestMap manifests = build_manifest_map();
    trellis::acl::ResolvedAccessTable table = build_resolved_access_table(manifests);
    // Dereferenced unchecked: the generated table must hold a grant for window|title.
    const trellis::acl::CommandGrantList granted = *table.allowed_commands.find("plugin:window|title");
    for (const auto& [command, reply] : cases) (void)table.allowed_commands.insert(command, granted);
    context.command_authority = trellis::acl::build_command_authority(std::move(manifests), std::move(table));
  });
  for (const auto& [command, reply] : cases) {
    PageCallMessage call;
    call.command = command;
    call.arguments = PageCallMessage::Json{"{}"};
    call.invoke_key = shell.state().invoke_key;
    call.window_label = call.webview_label = "main";
    call.caller_url = "trellis://localhost/index.html";
    auto record = shell.backend->inject_page_call(std::move(call));
    shell.drive();
    // The message names only the text between the first and the next '|': "plugin:ghost|run|more"
    // gives "run", and "plugin:ghost" without a bar gives the empty name, hence two spaces.
    EXPECT_EQ(record->replies, (std::vector<CommandReply>{{false, reply}})) << command;
  }
}

TEST(ShellPageCalls, AWrongKeyGetsNoAnswerAndOneLineThatShowsNeitherKey) {
  ShellApp shell;
  const std::string key = shell.state().invoke_key;
  std::string near_miss = key;
  // Changes only the last character, to 'a' or to 'b' if it already was 'a', so the key is wrong
  // by exactly one character.
  near_miss.back() = near_miss.back() == 'a' ? 'b' : 'a';
  for (const std::string& wrong : {std::string(), near_miss, key + "0", std::string("__TRELLIS_INVOKE_KEY__")}) {
    PageCallMessage call;
    call.command = "my_custom_command";
    call.invoke_key = wrong;
    call.window_label = call.webview_label = "main";
    call.caller_url = "trellis://localhost/";
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    auto record = shell.backend->inject_page_call(std::move(call));
    shell.drive();
    std::string error_text = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(captured_stdout(), "");
    EXPECT_TRUE(record->replies.empty());
    EXPECT_TRUE(record->sink_released);
    // A wrong key is reported as exactly one line on standard error, with no reply, while the sink
    // is still released.
    EXPECT_EQ(std::count(error_text.begin(), error_text.end(), '\n'), 1) << error_text;
    EXPECT_EQ(error_text.find(key.substr(0, 8)), std::string::npos) << error_text;
    // An empty wrong key is skipped, since searching for "" always finds a match at position 0.
    if (!wrong.empty()) {
      EXPECT_EQ(error_text.find(wrong.substr(0, 8)), std::string::npos) << error_text;
    }
  }
}

TEST(ShellFailures, AnErrorOfTheSetupStepIsHeldAndRaisedOnceWithoutAnExit) {
  ::testing::internal::CaptureStderr();
  // A number as the shell plug-in's settings makes the setup step fail. Not started, so the
  // failure comes from the test's own drive.
  ShellApp shell([](auto& context) { trellis::unwrap(context.configuration.plugin_settings.set("shell", "1")); }, false);
  try {
    shell.drive();
    ADD_FAILURE() << "the loop did not raise the held panic";
  } catch (const trellis::Panic& raised) {
    EXPECT_EQ(raised.message(),
              "Failed to setup app: error encountered during setup hook: the settings of plugin shell must be an "
              "object, not number");
  }
  std::string error_text = ::testing::internal::GetCapturedStderr();
  // The held panic is reported once, as the two-line report (where, then the message), before it
  // is raised out of `drive`.
  EXPECT_EQ(std::count(error_text.begin(), error_text.end(), '\n'), 2) << error_text;  // report: 2 lines
  // Window main was made before the step ran, and no icon exists because the step failed first.
  EXPECT_NE(shell.backend->window("main"), nullptr);
  EXPECT_TRUE(shell.tray_id().empty());
  EXPECT_FALSE(trellis::app::post_to_event_loop(shell.handle(), [] {}));
}

TEST(ShellFailures, AWindowThatCannotBeMadeStopsTheSetupBeforeTheStep) {
  ::testing::internal::CaptureStderr();
  ShellApp shell(nullptr, false);
  // The backend fails the next window it is asked to make, with this text as the reason.
  shell.backend->fail_next_window("no display");
  EXPECT_THROW(shell.drive(), trellis::Panic);
  std::string error_text = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(error_text.find("Failed to setup app: no display"), std::string::npos) << error_text;
  EXPECT_TRUE(shell.tray_id().empty());
  // The step is still held in the state, showing that it was never taken out to be run.
  EXPECT_TRUE(shell.state().setup_step);  // never taken out, so never called
}

TEST(ShellFailures, AnAssemblyErrorNamesThePluginAndMakesNoWindow) {
  trellis::app::AppContext context = generate_app_context();
  // A JSON string, not an object, as the path plug-in's settings: the build itself fails, so the
  // message ends "not string".
  trellis::unwrap(context.configuration.plugin_settings.set("path", "\"x\""));
  auto built = trellis::app::build_application(shell_builder(), std::move(context));
  ASSERT_FALSE(built);
  EXPECT_EQ(trellis::app::debug_form(built.error()),
            "PluginInitialisation { subject: \"path\", message: \"the settings of plugin path must be an object, "
            "not string\" }");
  // A failed build leaves no backend active.
  EXPECT_EQ(headless::active_backend(), nullptr);
}

TEST(ShellFailures, AMissingDefaultIconIsAPanicOfTheSetupStep) {
  ::testing::internal::CaptureStderr();
  // Without a default window icon the setup step cannot make the tray icon, and main gets no icon
  // either.
  ShellApp shell([](auto& context) { context.default_window_icon.reset(); }, false);
  try {
    shell.drive();
    ADD_FAILURE();
  } catch (const trellis::Panic& raised) {
    EXPECT_EQ(raised.message(), "the application has no default window icon for its tray icon");
  }
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(shell.main_window().has_icon);
}

// An asset store whose every read raises what `raise` raises.
class RaisingAssets final : public trellis::assets::AssetProvider {
 public:
  explicit RaisingAssets(std::function<void()> raise) : raise_(std::move(raise)) {}
  void prepare(trellis::ApplicationHandle&) override {}
  // Each fetch runs `raise_` first, so the return is reached only if it does not throw.
  std::optional<std::vector<std::uint8_t>> fetch(std::string_view) const override {
    raise_();
    return std::nullopt;
  }
  std::vector<trellis::assets::AssetListing> list_entries() const override { return {}; }
  std::vector<trellis::assets::CspHashEntry> csp_hashes_for(std::string_view) const override { return {}; }

 private:
  std::function<void()> raise_;
};

// Whatever a handler raises, it is held and raised again as a fatal error
// once, and never reaches the backend that called.
TEST(ShellFailures, AnExceptionOtherThanAPanicIsHeldAsAFatalError) {
  struct Raised {
    std::function<void()> raise;
    std::string text;
  };
  // A standard exception's text is added after the colon. A thrown int has no text, so only its
  // type is named.
  const Raised kinds[] = {
      {[] { throw std::runtime_error("boom"); }, "std::runtime_error escaped a handler of the event loop: boom"},
      {[] { throw 7; }, "int escaped a handler of the event loop"},
  };
  // Three ways into a loop handler: a posted closure, a menu selection, and a page's asset request
  // answered by the provider.
  enum class Entry { kPostedMessage, kMenuSelection, kAssetRequest };
  for (const Raised& kind : kinds) {
    for (Entry entry : {Entry::kPostedMessage, Entry::kMenuSelection, Entry::kAssetRequest}) {
      SCOPED_TRACE(kind.text + " from entry " + std::to_string(static_cast<int>(entry)));
      ::testing::internal::CaptureStderr();
      ShellApp shell([&](trellis::app::AppContext& context) {
        // Only the asset case replaces the provider; the other two keep the generated one.
        if (entry == Entry::kAssetRequest) context.asset_provider = std::make_unique<RaisingAssets>(kind.raise);
      });
      std::optional<trellis::assets::AssetResponse> answer;
      switch (entry) {
        case Entry::kPostedMessage:
          EXPECT_TRUE(trellis::app::post_to_event_loop(shell.handle(), kind.raise));
          break;
        case Entry::kMenuSelection:
          // The hook is consulted when the menu selection is handled, so it raises from inside
          // that handler.
          shell.state().page_menu_item_id = [&](std::string_view) -> std::optional<std::string> {
            kind.raise();
            return std::nullopt;
          };
          shell.backend->inject_menu_selection("quit");
          break;
        case Entry::kAssetRequest:
          // Injected so that the request is made on the loop thread during `drive`, with the
          // backend's answer kept for the check below.
          shell.backend->inject([&](trellis::backend::BackendHost& host) { answer = host.on_asset_request("/"); });
          break;
      }
      try {
        shell.drive();
        ADD_FAILURE() << "the loop did not raise the held error";
      } catch (const trellis::Panic& raised) {
        EXPECT_EQ(raised.message(), kind.text);
      }
      const std::string error_text = ::testing::internal::GetCapturedStderr();
      EXPECT_TRUE(error_text.starts_with("thread '")) << error_text;
      EXPECT_NE(error_text.find("' panicked at trellis/app/app_state.h:"), std::string::npos) << error_text;
      EXPECT_TRUE(error_text.ends_with(":\n" + kind.text + "\n")) << error_text;
      // A single report of two lines, giving the thread and the place on the first and the message
      // on the second.
      EXPECT_EQ(std::count(error_text.begin(), error_text.end(), '\n'), 2) << error_text;  // one report
      EXPECT_FALSE(trellis::app::post_to_event_loop(shell.handle(), [] {}));
      if (entry == Entry::kAssetRequest) {
        ASSERT_TRUE(answer);
        // The backend still gets an answer, a 500, instead of the exception.
        EXPECT_EQ(answer->status, 500);
      }
    }
  }
}

}  // namespace
}  // namespace quillmoor::testing_support
