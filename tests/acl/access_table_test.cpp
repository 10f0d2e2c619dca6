/*
 * Checks the access table that is resolved from the compiled-in manifests: which command keys it
 * allows, in what order, and which grants each key carries. The table is built once, through a
 * function-local static, and every test reads that same table. One test instead rebuilds a
 * manifest map without core:window. It checks that the failed resolution panics with the
 * capability error's debug form at the context location.
 */
#include "context/access_table.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "context/capability.h"
#include "context/context_location.h"
#include "context/manifests.h"
#include "trellis/base/panic.h"

namespace quillmoor {
namespace {

using trellis::acl::CommandGrant;
using trellis::acl::LocalOrigin;
using trellis::acl::RemoteOrigin;
using trellis::acl::ResolvedAccessTable;

// These are the expected allowed keys, each in the form plugin:<name>|<command>. They are listed
// in byte order, the order the table's iteration is expected to follow.
const std::vector<std::string> kExpectedKeys = {
    "plugin:app|name", "plugin:app|trellis_version", "plugin:app|version", "plugin:event|emit",
    "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
    "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new", "plugin:image|rgba",
    "plugin:image|size", "plugin:menu|append", "plugin:menu|create_default", "plugin:menu|get",
    "plugin:menu|insert", "plugin:menu|is_checked", "plugin:menu|is_enabled", "plugin:menu|items",
    "plugin:menu|new", "plugin:menu|popup", "plugin:menu|prepend", "plugin:menu|remove",
    "plugin:menu|remove_at", "plugin:menu|set_accelerator", "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp", "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_checked",
    "plugin:menu|set_enabled", "plugin:menu|set_icon", "plugin:menu|set_text", "plugin:menu|text",
    "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname", "plugin:path|is_absolute",
    "plugin:path|join", "plugin:path|normalize", "plugin:path|resolve",
    "plugin:path|resolve_directory", "plugin:resources|close", "plugin:tray|get_by_id",
    "plugin:tray|new", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template", "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click", "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title", "plugin:tray|set_tooltip", "plugin:tray|set_visible",
    "plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position", "plugin:webview|webview_size",
    "plugin:window|available_monitors", "plugin:window|current_monitor",
    "plugin:window|cursor_position", "plugin:window|get_all_windows",
    "plugin:window|inner_position", "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize", "plugin:window|is_closable",
    "plugin:window|is_decorated", "plugin:window|is_enabled", "plugin:window|is_focused",
    "plugin:window|is_fullscreen", "plugin:window|is_maximizable", "plugin:window|is_maximized",
    "plugin:window|is_minimizable", "plugin:window|is_minimized", "plugin:window|is_resizable",
    "plugin:window|is_visible", "plugin:window|monitor_from_point", "plugin:window|outer_position",
    "plugin:window|outer_size", "plugin:window|primary_monitor", "plugin:window|scale_factor",
    "plugin:window|theme", "plugin:window|title"
};

// These are the remote pattern texts in grant order. Entry i belongs to grant i+1, just after the
// local grant.
const std::vector<std::string> kExpectedPatterns = {
    "https://dev.quillmoor.example",       "https://qa.quillmoor.example",
    "https://www.quillmoor.example",       "https://*.quillmoor.example",
    "trellis://localhost/api/*",           "https://www.quillmoor.example/api/*",
    "http://localhost:3000/api/*",
};

// The resolution runs only on first use, and every later call returns the same table.
const ResolvedAccessTable& table() {
  static const ResolvedAccessTable resolved = build_resolved_access_table(build_manifest_map());
  return resolved;
}

TEST(AccessTableTest, HoldsTheEightyThreeKeysInByteOrder) {
  std::vector<std::string> keys;
  for (const auto& [key, ignored] : table().allowed_commands) keys.push_back(key);
  EXPECT_EQ(keys.size(), 83u);
  EXPECT_EQ(keys, kExpectedKeys);
  // The product's capability yields only allows: there are no denials and no scopes of either
  // kind.
  EXPECT_TRUE(table().denied_commands.empty());
  EXPECT_TRUE(table().command_scopes.empty());
  EXPECT_TRUE(table().global_scopes.empty());
}

// Near misses of real keys must not be found. They cover commands outside the default sets,
// plug-ins the capability does not reach, and spelling variants, so lookup has to be exact.
TEST(AccessTableTest, NeighboursOfTheKeysAreNotKeys) {
  for (const char* miss : {
           // Outside the default sets.
           "plugin:window|set_title", "plugin:window|close", "plugin:window|toggle_maximize",
           "plugin:window|create", "plugin:app|app_hide", "plugin:app|set_app_theme",
           "plugin:app|default_window_icon", "plugin:webview|create_webview",
           "plugin:webview|print",
           // Plug-ins whose sets the capability does not reach.
           "plugin:shell|open", "plugin:notification|notify", "plugin:log|log",
           // Spelling: case, the manifest's prefix, "-" for "_", blanks, "|".
           "plugin:Window|title", "Plugin:window|title", "plugin:window|Title",
           "plugin:core:window|title", "core:window|title", "plugin:window|get-all-windows",
           "plugin:window|title ", "plugin:window|", "plugin:window", "plugin:window|title|",
           "window|title", "plugin:app|allow-version",
           // The application's own command has no key.
           "my_custom_command", "plugin:app|my_custom_command"}) {
    // find returns a pointer, which is null on a miss. The streamed text names the input that
    // failed.
    EXPECT_EQ(table().allowed_commands.find(miss), nullptr) << miss;
  }
}

// Each key must hold one local grant followed by seven remote grants. Every grant is limited to
// window "main", with no webview patterns and no scope.
TEST(AccessTableTest, EveryKeyHasTheEightGrantsInOrder) {
  std::size_t globs = 0;
  std::size_t patterns = 0;
  for (const auto& [key, grants] : table().allowed_commands) {
    SCOPED_TRACE(key);
    ASSERT_EQ(grants.size(), 8u);
    // Grant 0 is the local origin, and the remote grants follow in kExpectedPatterns order.
    EXPECT_TRUE(std::holds_alternative<LocalOrigin>(grants[0].origin));
    for (std::size_t i = 1; i < 8; ++i) {
      const auto* remote = std::get_if<RemoteOrigin>(&grants[i].origin);
      ASSERT_NE(remote, nullptr) << i;
      EXPECT_EQ(remote->pattern_text, kExpectedPatterns[i - 1]);
      ASSERT_NE(remote->compiled_pattern, nullptr);
      // A use_count of 1 means no two grants share a compiled pattern.
      EXPECT_EQ(remote->compiled_pattern.use_count(), 1);
      ++patterns;
    }
    for (const CommandGrant& grant : grants) {
      EXPECT_FALSE(grant.scope_ref.has_value());
      EXPECT_TRUE(grant.webview_patterns.empty());
      ASSERT_EQ(grant.window_patterns.size(), 1u);
      EXPECT_EQ(grant.window_patterns[0].pattern_text(), "main");
      ++globs;
    }
  }
  // 83 keys × 8 grants = 664 window globs.
  EXPECT_EQ(globs, 664u);
  // 83 keys × 7 remote grants = 581 compiled patterns.
  EXPECT_EQ(patterns, 581u);
}

TEST(AccessTableTest, TheWindowGlobMatchesMainAlone) {
  // All grants carry the same glob text, so the first key's local grant is enough.
  const trellis::LabelGlob& glob = table().allowed_commands.begin()->second[0].window_patterns[0];
  EXPECT_TRUE(glob.matches("main"));
  // Case changes, added or trimmed characters, surrounding blanks and the empty label all fail, so
  // the glob matches the whole label exactly.
  for (const char* label : {"Main", "MAIN", "main2", "mai", "", " main", "main ", "xmain"}) {
    EXPECT_FALSE(glob.matches(label)) << label;
  }
}

// Without core:window, the core default set names core:window:default, which no longer exists. The
// resolution fails, and its unwrap panics.
TEST(AccessTableTest, AFailedResolutionPanicsAtTheContextLocation) {
  trellis::acl::ManifestMap all_manifests = build_manifest_map();
  trellis::acl::ManifestMap without_window;
  for (auto& [name, manifest] : all_manifests) {
    // Copies every manifest except core:window into the new map.
    if (name != "core:window") (void)without_window.insert(name, manifest);
  }
  try {
    (void)build_resolved_access_table(without_window);
    // This line is reached only when no panic was thrown.
    FAIL() << "no panic";
  } catch (const trellis::Panic& panic) {
    // The message is the unwrap prefix followed by the error's debug form, which names the
    // identifier that could not be resolved.
    EXPECT_EQ(panic.message(),
              "called `Result::unwrap()` on an `Err` value: "
              "UnknownManifest(\"core:window:default\")");
    EXPECT_EQ(panic.location(), kContextLocation);
    // This also pins kContextLocation's value, so any change to it fails here.
    EXPECT_EQ(panic.location(), (trellis::SourceLocation{"src\\lib", 73, 14}));
  }
}

}  // namespace
}  // namespace quillmoor
