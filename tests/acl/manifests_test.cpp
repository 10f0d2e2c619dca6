/*
 * Checks the permission manifests that build_manifest_map produces for the product. The
 * expected_manifests table lists each manifest's name, its commands and its default set members,
 * and most checks walk it. Each manifest must hold an allow permission for each command in list
 * order, then a deny permission for each, with ids and descriptions derived from the command name.
 * Further checks cover exact name lookup, default set contents and descriptions, details of the
 * window manifest, and insert replacing an entry.
 */
#include "context/manifests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace quillmoor {
namespace {

using trellis::acl::ManifestMap;
using trellis::acl::PermissionDefinition;
using trellis::acl::PermissionManifest;

// One expected manifest. Its names are compared against the map, and its command lists generate
// the permission ids to expect.
struct ExpectedManifest {
  std::string name;
  std::vector<std::string> commands;  // in the order of their permissions
  // The members of the default set, in the set's own order, which need not follow the command
  // order.
  std::vector<std::string> default_members;
};

// The core manifest has no commands; its default set names the others'.
const std::vector<ExpectedManifest>& expected_manifests() {
  // The row order must equal the map's iteration order. The 13 rows hold 165 commands in all,
  // which gives the 330 permissions counted below.
  static const std::vector<ExpectedManifest> manifests = {
    {"core",
     {},
     {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
      "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
      "core:tray:default"}},
    {"core:app",
     {
         "app_hide", "app_show", "default_window_icon", "name", "set_app_theme", "trellis_version",
         "version"},
     {
         "allow-version", "allow-name", "allow-trellis-version"}},
    {"core:event",
     {
         "emit", "emit_to", "listen", "unlisten"},
     {
         "allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
    {"core:image",
     {
         "from_bytes", "from_path", "new", "rgba", "size"},
     {
         "allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
    {"core:menu",
     {
         "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
         "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
         "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
         "set_checked", "set_enabled", "set_icon", "set_text", "text"},
     {
         "allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove",
         "allow-remove-at", "allow-items", "allow-get", "allow-popup", "allow-create-default",
         "allow-set-as-app-menu", "allow-set-as-window-menu", "allow-text", "allow-set-text",
         "allow-is-enabled", "allow-set-enabled", "allow-set-accelerator",
         "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp",
         "allow-is-checked", "allow-set-checked", "allow-set-icon"}},
    {"core:path",
     {
         "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
         "resolve_directory"},
     {
         "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
         "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"}},
    {"core:resources",
     {
         "close"},
     {
         "allow-close"}},
    {"core:tray",
     {
         "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
         "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
         "set_visible"},
     {
         "allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
         "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
         "allow-set-icon-as-template", "allow-set-show-menu-on-left-click"}},
    {"core:webview",
     {
         "clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
         "internal_toggle_devtools", "print", "reparent", "set_webview_focus",
         "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
         "webview_hide", "webview_position", "webview_show", "webview_size"},
     {
         "allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
         "allow-internal-toggle-devtools"}},
    {"core:window",
     {
         "available_monitors", "center", "close", "create", "current_monitor", "cursor_position",
         "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
         "internal_toggle_maximize", "is_closable", "is_decorated", "is_enabled", "is_focused",
         "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
         "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point",
         "outer_position", "outer_size", "primary_monitor", "request_user_attention",
         "scale_factor", "set_always_on_bottom", "set_always_on_top", "set_closable",
         "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
         "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus",
         "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size",
         "set_maximizable", "set_min_size", "set_minimizable", "set_position", "set_progress_bar",
         "set_resizable", "set_shadow", "set_size", "set_size_constraints", "set_skip_taskbar",
         "set_theme", "set_title", "set_title_bar_style", "set_visible_on_all_workspaces", "show",
         "start_dragging", "start_resize_dragging", "theme", "title", "toggle_maximize",
         "unmaximize", "unminimize"},
     {
         "allow-get-all-windows", "allow-scale-factor", "allow-inner-position",
         "allow-outer-position", "allow-inner-size", "allow-outer-size", "allow-is-fullscreen",
         "allow-is-minimized", "allow-is-maximized", "allow-is-focused", "allow-is-decorated",
         "allow-is-resizable", "allow-is-maximizable", "allow-is-minimizable", "allow-is-closable",
         "allow-is-visible", "allow-is-enabled", "allow-title", "allow-current-monitor",
         "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors",
         "allow-cursor-position", "allow-theme", "allow-internal-toggle-maximize"}},
    {"log",
     {
         "log"},
     {
         "allow-log"}},
    {"notification",
     {
         "batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
         "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
         "register_action_types", "register_listener", "remove_active", "request_permission", "show"},
     {
         "allow-is-permission-granted", "allow-request-permission", "allow-notify",
         "allow-register-action-types", "allow-register-listener", "allow-cancel",
         "allow-get-pending", "allow-remove-active", "allow-get-active", "allow-check-permissions",
         "allow-show", "allow-batch", "allow-list-channels", "allow-delete-channel",
         "allow-create-channel", "allow-permission-state"}},
    {"shell",
     {
         "execute", "kill", "open", "spawn", "stdin_write"},
     {
         "allow-open"}},
  };
  return manifests;
}

// Permission ids use dashes where command names use underscores, so "set_title" becomes
// "set-title".
std::string with_dashes(std::string command) {
  std::replace(command.begin(), command.end(), '_', '-');
  return command;
}

const ManifestMap& manifests() {
  // The map is built once and shared by the read-only checks. The check that inserts builds its
  // own copy.
  static const ManifestMap map = build_manifest_map();
  return map;
}

const PermissionManifest& manifest(const std::string& name) {
  const PermissionManifest* found = manifests().find(name);
  // A missing manifest is recorded as a failure, and the function returns a static empty manifest
  // so that the caller can go on without dereferencing null.
  if (found == nullptr) ADD_FAILURE() << "no manifest " << name;
  static const PermissionManifest empty;
  return found != nullptr ? *found : empty;
}

TEST(ManifestsTest, HoldsTheThirteenManifestsInMapOrder) {
  std::vector<std::string> names;
  // Iteration yields names in the map's own order, and the check expects exactly the table's
  // sequence.
  for (const auto& [name, ignored] : manifests()) names.push_back(name);
  std::vector<std::string> expected;
  for (const ExpectedManifest& m : expected_manifests()) expected.push_back(m.name);
  EXPECT_EQ(names, expected);
}

TEST(ManifestsTest, LookupByNameIsExact) {
  // Lookup refuses names that differ in case or by a trailing space, bare prefixes, short names
  // without "core:", and the reserved "__app-acl__", which the product map does not contain.
  for (const char* miss : {"Core:app", "core:app ", "app", "core:", "core:App", "__app-acl__",
                           "plugin:window", "window"}) {
    EXPECT_EQ(manifests().find(miss), nullptr) << miss;
  }
}

TEST(ManifestsTest, EveryCommandHasExactlyItsAllowAndDenyPermission) {
  std::size_t total = 0;
  for (const ExpectedManifest& expected : expected_manifests()) {
    SCOPED_TRACE(expected.name);
    const PermissionManifest& m = manifest(expected.name);

    std::vector<std::string> expected_ids;
    for (const std::string& c : expected.commands) expected_ids.push_back("allow-" + with_dashes(c));
    // All allow ids come first, in command order, and all deny ids follow in the same order. For
    // core:window's 69 commands that means ids 0 to 68 are allows and 69 to 137 are denies.
    for (const std::string& c : expected.commands) expected_ids.push_back("deny-" + with_dashes(c));
    std::vector<std::string> ids;
    for (const auto& [id, ignored] : m.permissions) ids.push_back(id);
    EXPECT_EQ(ids, expected_ids);
    total += ids.size();

    for (const std::string& c : expected.commands) {
      const PermissionDefinition* allow = m.permissions.find("allow-" + with_dashes(c));
      const PermissionDefinition* deny = m.permissions.find("deny-" + with_dashes(c));
      ASSERT_NE(allow, nullptr) << c;
      ASSERT_NE(deny, nullptr) << c;
      EXPECT_EQ(allow->permission_id, "allow-" + with_dashes(c));
      // The description keeps the underscored command name while the id uses dashes. For example
      // "set_title" gives the id "allow-set-title" and the description "Enables the set_title
      // command without any pre-configured scope."
      EXPECT_EQ(allow->description, "Enables the " + c + " command without any pre-configured scope.");
      EXPECT_EQ(allow->allow_list, std::vector<std::string>{c});
      EXPECT_TRUE(allow->deny_list.empty()) << c;
      EXPECT_EQ(deny->permission_id, "deny-" + with_dashes(c));
      EXPECT_EQ(deny->description, "Denies the " + c + " command without any pre-configured scope.");
      EXPECT_TRUE(deny->allow_list.empty()) << c;
      EXPECT_EQ(deny->deny_list, std::vector<std::string>{c});
      // Neither generated permission carries a scope, a code list or a nonzero number_tag.
      for (const PermissionDefinition* p : {allow, deny}) {
        EXPECT_FALSE(p->scope_allow.has_value()) << p->permission_id;
        EXPECT_FALSE(p->scope_deny.has_value()) << p->permission_id;
        EXPECT_FALSE(p->code_list.has_value()) << p->permission_id;
        EXPECT_EQ(p->number_tag, 0) << p->permission_id;
      }
    }
  }
  // 165 commands, each with an allow and a deny permission, make 330.
  EXPECT_EQ(total, 330u);
}

TEST(ManifestsTest, DefaultSetsListTheirMembersInTheirOwnOrder) {
  for (const ExpectedManifest& expected : expected_manifests()) {
    SCOPED_TRACE(expected.name);
    const PermissionManifest& m = manifest(expected.name);
    // Every manifest has a set with the id "default" and no other named sets. Only shell carries a
    // global scope schema.
    ASSERT_TRUE(m.default_set.has_value());
    EXPECT_EQ(m.default_set->set_id, "default");
    EXPECT_EQ(m.default_set->member_ids, expected.default_members);
    EXPECT_TRUE(m.permission_sets.empty());
    EXPECT_EQ(m.global_scope_schema.has_value(), expected.name == "shell");
    // The core manifest's members name other manifests' default sets, such as "core:path:default",
    // so they cannot be found among its own permissions.
    if (expected.name == "core") continue;
    // A plug-in's default set holds allow permissions of its own manifest.
    for (const std::string& member : m.default_set->member_ids) {
      EXPECT_TRUE(member.starts_with("allow-")) << member;
      EXPECT_NE(m.permissions.find(member), nullptr) << member;
    }
  }
}

TEST(ManifestsTest, SetDescriptionsAreExact) {
  for (const char* name : {"core:app", "core:event", "core:image", "core:menu", "core:path",
                           "core:resources", "core:tray", "core:webview", "core:window"}) {
    EXPECT_EQ(manifest(name).default_set->description, "Default permissions for the plugin.") << name;
  }
  EXPECT_EQ(manifest("log").default_set->description, "Allows the log command");

  const std::string& notification = manifest("notification").default_set->description;
  // The two long descriptions are pinned by length and by their first and last words instead of in
  // full.
  EXPECT_EQ(notification.size(), 156u);
  EXPECT_TRUE(notification.starts_with("This permission set configures which\nnotification "));
  EXPECT_TRUE(notification.ends_with("It allows all notification related features.\n\n"));

  const std::string& shell = manifest("shell").default_set->description;
  EXPECT_EQ(shell.size(), 256u);
  EXPECT_TRUE(shell.starts_with("This permission set configures which\nshell functionality "));
  EXPECT_TRUE(shell.ends_with("\n`tel:` and `mailto:` links.\n"));
}

TEST(ManifestsTest, CoreSetDescriptionHasALineForEveryMember) {
  const auto& set = *manifest("core").default_set;
  // The 41-character header line plus one line per member, "- '" + id + "'\n", over nine ids of
  // 164 characters in total: 41 + 164 + 9 × 5 = 250.
  EXPECT_EQ(set.description.size(), 250u);
  std::string expected = "Default core plugins set which includes:\n";
  for (const std::string& member : set.member_ids) expected += "- '" + member + "'\n";
  EXPECT_EQ(set.description, expected);
  // One newline for the header and one for each of the nine members makes 10.
  EXPECT_EQ(std::count(set.description.begin(), set.description.end(), '\n'), 10);
  EXPECT_TRUE(manifest("core").permissions.empty());
  EXPECT_EQ(manifest("core").permissions.find("allow-version"), nullptr);
}

TEST(ManifestsTest, WindowManifestEdges) {
  const PermissionManifest& window = manifest("core:window");
  // 69 window commands, each with an allow and a deny permission, make 138.
  ASSERT_EQ(window.permissions.size(), 138u);
  std::vector<std::string> ids;
  for (const auto& [id, ignored] : window.permissions) ids.push_back(id);
  EXPECT_EQ(ids.front(), "allow-available-monitors");
  EXPECT_EQ(ids[68], "allow-unminimize");
  EXPECT_EQ(ids[69], "deny-available-monitors");
  EXPECT_EQ(ids.back(), "deny-unminimize");

  const auto position = [&](const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) - ids.begin();
  };
  // In the command list set_max_size precedes set_maximizable, and set_min_size precedes
  // set_minimizable. The permissions must keep that order.
  EXPECT_LT(position("allow-set-max-size"), position("allow-set-maximizable"));
  EXPECT_LT(position("allow-set-min-size"), position("allow-set-minimizable"));

  const PermissionDefinition* longest = window.permissions.find("allow-set-visible-on-all-workspaces");
  const PermissionDefinition* longest_deny = window.permissions.find("deny-set-visible-on-all-workspaces");
  ASSERT_NE(longest, nullptr);
  ASSERT_NE(longest_deny, nullptr);
  // "allow-" is 6 characters and "set-visible-on-all-workspaces" is 29, giving 35. "deny-" is one
  // character shorter, giving 34.
  EXPECT_EQ(longest->permission_id.size(), 35u);
  EXPECT_EQ(longest_deny->permission_id.size(), 34u);
  // "Enables the " (12) + the 29-character command + " command without any pre-configured scope."
  // (42) = 83. "Denies the " is one character shorter, giving 82.
  EXPECT_EQ(longest->description->size(), 83u);
  EXPECT_EQ(longest_deny->description->size(), 82u);

  const auto& members = window.default_set->member_ids;
  // The default set admits internal_toggle_maximize but not toggle_maximize.
  EXPECT_NE(std::find(members.begin(), members.end(), "allow-internal-toggle-maximize"), members.end());
  EXPECT_EQ(std::find(members.begin(), members.end(), "allow-toggle-maximize"), members.end());
  // The default set is kept in default_set, not among the named permission_sets.
  EXPECT_EQ(window.permission_sets.find("default"), nullptr);
}

TEST(ManifestsTest, ASecondInsertUnderANameReplacesTheFirst) {
  ManifestMap map = build_manifest_map();
  PermissionManifest later;
  later.default_set = trellis::acl::PermissionSetDefinition{"default", "later", {}};
  // insert hands back the manifest it replaced. The old core:app manifest had 14 permissions from
  // its 7 commands, and the map keeps its 13 names.
  auto replaced = map.insert("core:app", std::move(later));
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(replaced->permissions.size(), 14u);
  EXPECT_EQ(map.size(), 13u);
  EXPECT_EQ(map.find("core:app")->default_set->description, "later");
}

}  // namespace
}  // namespace quillmoor
