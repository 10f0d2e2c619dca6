/*
 * Checks that PluginSettings stores one JSON value per plugin and hands it back in compact form,
 * with whitespace dropped and object keys sorted. A set call fails with a PluginSettingsError
 * naming the plugin and the problem when the text is not exactly one UTF-8 JSON value, or when an
 * object repeats a key. A failed set leaves the stored value as it was. A plugin with nothing
 * stored, including one whose only set failed, reads back as the text null.
 */
#include "trellis/app/plugin_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace trellis::app {
namespace {

TEST(PluginSettings, HandsOutEachPluginsSettingsAsCompactJson) {
  PluginSettings settings;
  EXPECT_TRUE(settings.empty());
  EXPECT_EQ(settings.json_text("shell"), "null");

  struct Case {
    const char* plugin;
    std::string text;
    std::string_view stored;
  };
  const Case cases[] = {
      {"shell", R"({ "open" : true, "scope": [ "a", 1.5 ] })", R"({"open":true,"scope":["a",1.5]})"},
      {"tray", "  7 ", "7"},
      {"log", R"("text \u00e9")", "\"text \xc3\xa9\""},
      {"window", R"({"b": 1, "a": {"d": null, "c": []}})", R"({"a":{"c":[],"d":null},"b":1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin);
    ASSERT_TRUE(settings.set(c.plugin, c.text));
    EXPECT_EQ(settings.json_text(c.plugin), c.stored);
  }
  EXPECT_FALSE(settings.empty());
  EXPECT_EQ(settings.json_text("notification"), "null");
  EXPECT_EQ(settings.json_text("Shell"), "null");  // names are case-sensitive

  // A later set replaces the earlier value outright, even when the new value has another JSON
  // type.
  ASSERT_TRUE(settings.set("shell", "false"));
  EXPECT_EQ(settings.json_text("shell"), "false");
}

TEST(PluginSettings, RefusesTextThatIsNotOneJsonValueAndKeepsWhatItHad) {
  PluginSettings settings;
  ASSERT_TRUE(settings.set("shell", R"({"open":true})"));
  struct Case {
    std::string text;
    std::string problem;
  };
  const Case cases[] = {
      {"", "not JSON text"},
      {"{", "not JSON text"},
      {"{} []", "not JSON text"},
      {"{'open': true}", "not JSON text"},
      {"\"\xff\"", "not JSON text"},  // a text that is not UTF-8
      {R"({"open": true, "open": false})", R"(key "open" is given twice)"},
      {R"({"scope": [{"path": "a", "path": "b"}]})", R"(key "scope.path" is given twice)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto set = settings.set("shell", c.text);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error(), (PluginSettingsError{"shell", c.problem}));
    EXPECT_EQ(settings.json_text("shell"), R"({"open":true})");
    // The same failing text on a plugin with nothing stored must still leave it unset.
    auto fresh = settings.set("tray", c.text);
    ASSERT_FALSE(fresh);
    EXPECT_EQ(settings.json_text("tray"), "null");
  }
  EXPECT_EQ(debug_form(PluginSettingsError{"shell", "not JSON text"}),
            R"(PluginSettingsError { plugin: "shell", problem: "not JSON text" })");
}

}  // namespace
}  // namespace trellis::app
