/*
 * Checks read_window_config, which parses the JSON text of one window definition into a
 * WindowConfig or a WindowConfigError. Keys absent from the text keep WindowConfig's own defaults.
 * Each key can be written under its camelCase name or, for some keys, a kebab-case alias, and
 * giving both, or giving one key twice, is an error. Errors carry a kind, the key as written
 * (dotted for keys inside windowEffects) and, for duplicates, the other key; error_message turns
 * them into sentences. key_cases drives the per-key tests from one table of name, alias, sample
 * value, check and wrongly typed value.
 */
#include "trellis/app/window_config_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace trellis::app {
namespace {

using Json = nlohmann::json;
using Kind = WindowConfigError::Kind;

// Reads a definition that must succeed, failing the test with the error message otherwise. On
// failure it returns a default WindowConfig so the caller's checks can still run.
WindowConfig read_ok(const Json& definition) {
  auto read = read_window_config(definition.dump());
  EXPECT_TRUE(read) << (read ? "" : error_message(read.error()));
  return read ? std::move(read).value() : WindowConfig{};
}

TEST(ReadWindowConfig, MissingKeysTakeTheDefaults) {
  const WindowConfig c = read_ok(Json::object());
  EXPECT_EQ(c.label, "main");
  EXPECT_TRUE(c.create);
  EXPECT_EQ(c.url, WebviewUrl(AppPath{"index.html"}));
  EXPECT_EQ(c.user_agent, std::nullopt);
  EXPECT_TRUE(c.drag_drop_enabled);
  EXPECT_FALSE(c.center);
  EXPECT_EQ(c.x, std::nullopt);
  EXPECT_EQ(c.y, std::nullopt);
  // Width and height default to 800 by 600, and all four size limits are absent rather than zero.
  EXPECT_EQ(c.width, 800.0);
  EXPECT_EQ(c.height, 600.0);
  EXPECT_EQ(c.min_width, std::nullopt);
  EXPECT_EQ(c.min_height, std::nullopt);
  EXPECT_EQ(c.max_width, std::nullopt);
  EXPECT_EQ(c.max_height, std::nullopt);
  EXPECT_TRUE(c.resizable && c.maximizable && c.minimizable && c.closable);
  EXPECT_EQ(c.title, kDefaultWindowTitle);
  EXPECT_FALSE(c.fullscreen);
  EXPECT_TRUE(c.focus);
  EXPECT_FALSE(c.transparent || c.maximized);
  EXPECT_TRUE(c.visible && c.decorations);
  EXPECT_FALSE(c.always_on_bottom || c.always_on_top || c.visible_on_all_workspaces || c.content_protected ||
               c.skip_taskbar);
  EXPECT_EQ(c.theme, std::nullopt);
  EXPECT_EQ(c.title_bar_style, TitleBarStyle::kVisible);
  EXPECT_FALSE(c.hidden_title || c.accept_first_mouse);
  EXPECT_EQ(c.tabbing_identifier, std::nullopt);
  EXPECT_EQ(c.additional_browser_args, std::nullopt);
  EXPECT_TRUE(c.shadow);
  EXPECT_EQ(c.window_effects, std::nullopt);
  EXPECT_FALSE(c.incognito);
  EXPECT_EQ(c.parent, std::nullopt);
  EXPECT_EQ(c.proxy_url, std::nullopt);
  EXPECT_FALSE(c.zoom_hotkeys_enabled || c.browser_extensions_enabled);
  // The reader's defaults and the record's own are one and the same.
  EXPECT_EQ(c, WindowConfig{});
}

// Every key with its alias, a value different from the default, what the
// value must become, and a value of the wrong type.
struct KeyCase {
  const char* name;
  const char* alias;  // "" for none
  Json value;
  // Returns true when the config holds the sample value. It must be false on a default
  // WindowConfig, so each sample differs from the default.
  std::function<bool(const WindowConfig&)> took_value;
  // A value of a JSON type the key does not take, which must give kWrongType.
  Json wrong;
};

// Builds the table anew on each call, from nlohmann::json values and std::function checks.
std::vector<KeyCase> key_cases() {
  return {
      {"label", "", "board", [](auto& c) { return c.label == "board"; }, 1},
      {"create", "", false, [](auto& c) { return !c.create; }, "no"},
      {"url", "", "https://example.com/a",
       [](auto& c) { return std::holds_alternative<ExternalUrl>(c.url); }, true},
      {"userAgent", "user-agent", "Agent/1", [](auto& c) { return c.user_agent == "Agent/1"; }, 2},
      {"dragDropEnabled", "drag-drop-enabled", false, [](auto& c) { return !c.drag_drop_enabled; }, 0},
      {"center", "", true, [](auto& c) { return c.center; }, "yes"},
      {"x", "", 10, [](auto& c) { return c.x == 10.0; }, "10"},
      {"y", "", -5.5, [](auto& c) { return c.y == -5.5; }, Json::array()},
      {"width", "", 1024, [](auto& c) { return c.width == 1024.0; }, "wide"},
      {"height", "", 700.5, [](auto& c) { return c.height == 700.5; }, false},
      {"minWidth", "min-width", 300, [](auto& c) { return c.min_width == 300.0; }, "300"},
      {"minHeight", "min-height", 200, [](auto& c) { return c.min_height == 200.0; }, "200"},
      {"maxWidth", "max-width", 3000, [](auto& c) { return c.max_width == 3000.0; }, Json::object()},
      {"maxHeight", "max-height", 2000, [](auto& c) { return c.max_height == 2000.0; }, true},
      {"resizable", "", false, [](auto& c) { return !c.resizable; }, 1},
      {"maximizable", "", false, [](auto& c) { return !c.maximizable; }, 1},
      {"minimizable", "", false, [](auto& c) { return !c.minimizable; }, 1},
      {"closable", "", false, [](auto& c) { return !c.closable; }, 1},
      {"title", "", "Board", [](auto& c) { return c.title == "Board"; }, Json::array({"Board"})},
      {"fullscreen", "", true, [](auto& c) { return c.fullscreen; }, 1},
      {"focus", "", false, [](auto& c) { return !c.focus; }, 1},
      {"transparent", "", true, [](auto& c) { return c.transparent; }, 1},
      {"maximized", "", true, [](auto& c) { return c.maximized; }, 1},
      {"visible", "", false, [](auto& c) { return !c.visible; }, 1},
      {"decorations", "", false, [](auto& c) { return !c.decorations; }, 1},
      {"alwaysOnBottom", "always-on-bottom", true, [](auto& c) { return c.always_on_bottom; }, 1},
      {"alwaysOnTop", "always-on-top", true, [](auto& c) { return c.always_on_top; }, 1},
      {"visibleOnAllWorkspaces", "visible-on-all-workspaces", true,
       [](auto& c) { return c.visible_on_all_workspaces; }, 1},
      {"contentProtected", "content-protected", true, [](auto& c) { return c.content_protected; }, 1},
      {"skipTaskbar", "skip-taskbar", true, [](auto& c) { return c.skip_taskbar; }, 1},
      {"theme", "", "dark", [](auto& c) { return c.theme == Theme::kDark; }, 1},
      {"titleBarStyle", "title-bar-style", "overlay",
       [](auto& c) { return c.title_bar_style == TitleBarStyle::kOverlay; }, 2},
      {"hiddenTitle", "hidden-title", true, [](auto& c) { return c.hidden_title; }, 1},
      {"acceptFirstMouse", "accept-first-mouse", true, [](auto& c) { return c.accept_first_mouse; }, 1},
      {"tabbingIdentifier", "tabbing-identifier", "tabs", [](auto& c) { return c.tabbing_identifier == "tabs"; }, 1},
      {"additionalBrowserArgs", "additional-browser-args", "--flag",
       [](auto& c) { return c.additional_browser_args == "--flag"; }, 1},
      {"shadow", "", false, [](auto& c) { return !c.shadow; }, 1},
      {"windowEffects", "window-effects", Json{{"effects", {"blur"}}, {"radius", 4}},
       [](auto& c) { return c.window_effects == WindowEffects{{"blur"}, std::nullopt, 4.0, std::nullopt}; },
       "blur"},
      {"incognito", "", true, [](auto& c) { return c.incognito; }, 1},
      {"parent", "", "main", [](auto& c) { return c.parent == "main"; }, 1},
      {"proxyUrl", "", "http://proxy.example:8080",
       [](auto& c) { return c.proxy_url && c.proxy_url->href() == "http://proxy.example:8080/"; }, 1},
      {"zoomHotkeysEnabled", "", true, [](auto& c) { return c.zoom_hotkeys_enabled; }, 1},
      {"browserExtensionsEnabled", "", true, [](auto& c) { return c.browser_extensions_enabled; }, 1},
  };
}

TEST(ReadWindowConfig, EveryKeyReadsUnderItsNameAndAlias) {
  const auto cases = key_cases();
  // The count must match the table. A case added or dropped here has to change this number too.
  ASSERT_EQ(cases.size(), 43u);  // one case per key of a window definition
  for (const auto& c : cases) {
    std::vector<std::string> spellings = {c.name};
    // The alias is "" for keys without one, so checking the first character for the terminator
    // skips those keys.
    if (*c.alias != '\0') spellings.emplace_back(c.alias);
    for (const auto& key : spellings) {
      SCOPED_TRACE(key);
      // Each spelling is read alone in a one-key object; for example, {"min-width": 300} must set
      // min_width to 300.0.
      const WindowConfig config = read_ok(Json{{key, c.value}});
      EXPECT_TRUE(c.took_value(config));
      // The key changes only its own setting.
      EXPECT_FALSE(c.took_value(WindowConfig{}));
    }
  }
}

TEST(ReadWindowConfig, AValueOfTheWrongTypeIsAnErrorNamingTheKeyAsWritten) {
  for (const auto& c : key_cases()) {
    std::vector<std::string> spellings = {c.name};
    if (*c.alias != '\0') spellings.emplace_back(c.alias);
    for (const auto& key : spellings) {
      SCOPED_TRACE(key);
      // read_window_config takes text, so the object is dumped first. The error must name the
      // spelling actually used, such as "user-agent" rather than "userAgent", and the message must
      // quote it.
      auto read = read_window_config(Json{{key, c.wrong}}.dump());
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().kind, Kind::kWrongType);
      EXPECT_EQ(read.error().key, key);
      EXPECT_NE(error_message(read.error()).find("\"" + key + "\""), std::string::npos);
    }
  }
}

TEST(ReadWindowConfig, NullLeavesAnOptionalKeyAbsentButIsWrongForOthers) {
  // Null on an optional key such as minWidth, theme or proxyUrl leaves it unset, so the result
  // equals the default record.
  const WindowConfig config = read_ok(Json{{"minWidth", nullptr}, {"theme", nullptr}, {"proxyUrl", nullptr}});
  EXPECT_EQ(config, WindowConfig{});
  // Keys that require a value reject null as a wrong type instead of falling back to the default.
  for (const char* key : {"width", "label", "create", "url", "titleBarStyle"}) {
    SCOPED_TRACE(key);
    auto read = read_window_config(Json{{key, nullptr}}.dump());
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, Kind::kWrongType);
  }
}

TEST(ReadWindowConfig, UrlFormFollowsTheScheme) {
  struct Case {
    const char* text;
    int form;  // index into WebviewUrl
  };
  // Index 0 is ExternalUrl, for http and https in any letter case. Index 1 is AppPath, for text
  // without a scheme, including the empty text. Index 2 takes every other scheme in these cases.
  const Case cases[] = {
      {"https://www.example.com/org/index", 0},
      {"http://localhost:3000/", 0},
      {"HTTPS://EXAMPLE.COM", 0},  // schemes are case-insensitive
      {"index.html", 1},
      {"pages/board.html?x=1", 1},
      {"/absolute/path.html", 1},
      {"", 1},
      {"trellis://localhost/index.html", 2},
      {"mailto:team@example.com", 2},
      {"data:text/html,hi", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const WindowConfig config = read_ok(Json{{"url", c.text}});
    // index() gives the alternative held, cast to int to compare with the case's form.
    ASSERT_EQ(static_cast<int>(config.url.index()), c.form);
    // An app path keeps the text as written, query included, as a filesystem path.
    if (c.form == 1) {
      EXPECT_EQ(std::get<AppPath>(config.url).path, std::filesystem::path(c.text));
    }
  }
  const WindowConfig external = read_ok(Json{{"url", "https://www.example.com/org/index"}});
  // href equals the input here because the text already has a path. The proxyUrl case shows a bare
  // host gaining a trailing slash.
  EXPECT_EQ(std::get<ExternalUrl>(external.url).address.href(), "https://www.example.com/org/index");
}

TEST(ReadWindowConfig, ThemeAndTitleBarStyleAreReadLowerCased) {
  // Matching ignores letter case but is otherwise exact. Texts such as "dark " with a space,
  // "midnight" or the empty text read as Light.
  const std::pair<const char*, Theme> themes[] = {
      {"dark", Theme::kDark}, {"Dark", Theme::kDark},   {"DARK", Theme::kDark},
      {"light", Theme::kLight}, {"", Theme::kLight}, {"midnight", Theme::kLight}, {"dark ", Theme::kLight},
  };
  for (const auto& [text, theme] : themes) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_ok(Json{{"theme", text}}).theme, theme);
  }
  // Title bar styles follow the same rule, with Visible for unmatched texts such as "hidden" or
  // the empty text.
  const std::pair<const char*, TitleBarStyle> styles[] = {
      {"visible", TitleBarStyle::kVisible},         {"Transparent", TitleBarStyle::kTransparent},
      {"transparent", TitleBarStyle::kTransparent}, {"OVERLAY", TitleBarStyle::kOverlay},
      {"overlay", TitleBarStyle::kOverlay},         {"", TitleBarStyle::kVisible},
      {"hidden", TitleBarStyle::kVisible},
  };
  for (const auto& [text, style] : styles) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_ok(Json{{"titleBarStyle", text}}).title_bar_style, style);
  }
}

TEST(ReadWindowConfig, WindowEffectsRecord) {
  // Sets all four windowEffects fields at once: the effects list, the state, the radius and a
  // four-channel colour, which becomes an array of bytes.
  const WindowConfig config = read_ok(Json{{"windowEffects",
                                            {{"effects", {"mica", "blur"}},
                                             {"state", "active"},
                                             {"radius", 8.5},
                                             {"color", {10, 20, 30, 255}}}}});
  // window_effects is optional, so it must be present before the record is compared.
  ASSERT_TRUE(config.window_effects);
  EXPECT_EQ(*config.window_effects,
            (WindowEffects{{"mica", "blur"}, "active", 8.5, std::array<std::uint8_t, 4>{10, 20, 30, 255}}));
}

TEST(ReadWindowConfig, InvalidDefinitionsAreErrorsNamingTheKey) {
  struct Case {
    const char* name;
    std::string definition;
    Kind kind;
    std::string key;
    std::string other_key;
  };
  // Only strict JSON is accepted. A trailing comma, a comment or a second value after the object
  // gives kNotJson, while valid JSON other than an object gives kNotAnObject. A key inside
  // windowEffects is reported joined to the outer spelling with a dot, as in
  // window-effects.effects, and a name given with its alias reports both spellings.
  const Case cases[] = {
      {"empty text", "", Kind::kNotJson, "", ""},
      {"unclosed object", R"({"width": 800)", Kind::kNotJson, "", ""},
      {"trailing comma", R"({"width": 800,})", Kind::kNotJson, "", ""},
      {"two values", R"({} {})", Kind::kNotJson, "", ""},
      {"a comment", R"({"width": 800 /* px */})", Kind::kNotJson, "", ""},
      {"an array", Json::array({1}).dump(), Kind::kNotAnObject, "", ""},
      {"a text", R"("main")", Kind::kNotAnObject, "", ""},
      {"null", "null", Kind::kNotAnObject, "", ""},
      {"unknown key", Json{{"widht", 800}}.dump(), Kind::kUnknownKey, "widht", ""},
      {"alias of a key without one", Json{{"zoom-hotkeys-enabled", true}}.dump(), Kind::kUnknownKey,
       "zoom-hotkeys-enabled", ""},
      {"name and alias", Json{{"minWidth", 800}, {"min-width", 900}}.dump(), Kind::kDuplicateKey, "min-width",
       "minWidth"},
      {"a key twice", R"({"width": 800, "height": 600, "width": 900})", Kind::kDuplicateKey, "width", "width"},
      {"an effects key twice", R"({"windowEffects": {"radius": 1, "radius": 2}})", Kind::kDuplicateKey,
       "windowEffects.radius", "windowEffects.radius"},
      // JSON text has no infinity or NaN; a number past a double's range is
      // no JSON the reader takes.
      {"size past a double's range", R"({"width": 1e400})", Kind::kNotJson, "", ""},
      {"position past a double's range", R"({"x": -1e400})", Kind::kNotJson, "", ""},
      {"proxy that is no URL", Json{{"proxyUrl", "not a url"}}.dump(), Kind::kInvalidValue, "proxyUrl", ""},
      {"unknown effects key", Json{{"windowEffects", {{"blur", true}}}}.dump(), Kind::kUnknownKey,
       "windowEffects.blur", ""},
      {"effects not texts", Json{{"window-effects", {{"effects", {1}}}}}.dump(), Kind::kWrongType,
       "window-effects.effects", ""},
      {"colour channel too big", Json{{"windowEffects", {{"color", {256, 0, 0, 0}}}}}.dump(), Kind::kOutOfRange,
       "windowEffects.color", ""},
      {"negative colour channel", Json{{"windowEffects", {{"color", {0, -1, 0, 0}}}}}.dump(), Kind::kOutOfRange,
       "windowEffects.color", ""},
      {"three colour channels", Json{{"windowEffects", {{"color", {0, 0, 0}}}}}.dump(), Kind::kWrongType,
       "windowEffects.color", ""},
      {"fractional colour channel", Json{{"windowEffects", {{"color", {0.5, 0, 0, 0}}}}}.dump(), Kind::kWrongType,
       "windowEffects.color", ""},
  };
  // A colour must be four integers. A count other than four, or a fraction, is a wrong type, while
  // an integer outside 0 to 255 is out of range.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = read_window_config(c.definition);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, c.kind);
    EXPECT_EQ(read.error().key, c.key);
    EXPECT_EQ(read.error().other_key, c.other_key);
  }
}

TEST(ReadWindowConfig, ErrorMessagesSayWhatIsWrong) {
  struct Case {
    std::string definition;
    const char* message;
  };
  // The messages quote keys as written, and an out-of-range message states the accepted range, 0
  // to 255 for colour channels.
  const Case cases[] = {
      {"{", "a window definition must be JSON text"},
      {"[]", "a window definition must be a JSON object"},
      {R"({"width": "wide"})", "window definition key \"width\" must be a number"},
      {R"({"windowEffects": {"color": [0, 0, 300, 0]}})",
       "window definition key \"windowEffects.color\" is out of range: it takes integers from 0 to 255"},
      {R"({"widht": 1})", "unknown window definition key \"widht\""},
      {R"({"hiddenTitle": true, "hidden-title": true})",
       "window definition keys \"hidden-title\" and \"hiddenTitle\" set the same value"},
      {R"({"title": "a", "title": "b"})", "window definition key \"title\" is given twice"},
  };
  for (const Case& c : cases) {
    auto read = read_window_config(c.definition);
    ASSERT_FALSE(read);
    EXPECT_EQ(error_message(read.error()), c.message);
  }
  auto read = read_window_config(R"({"width": "wide"})");
  // debug_form wraps the same message in WindowConfigError(...) and escapes its quotes.
  EXPECT_EQ(debug_form(read.error()), "WindowConfigError(\"window definition key \\\"width\\\" must be a number\")");
}

}  // namespace
}  // namespace trellis::app
