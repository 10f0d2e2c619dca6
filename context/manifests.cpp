/*
 * Builds the permission manifests of the nine core plug-ins, the core group, and the log,
 * notification and shell plug-ins from constant tables. Each ManifestData row holds a manifest's
 * commands and its default set. build_manifest turns a row into a PermissionManifest: it fills the
 * default set, lets add_command_permissions derive the per-command permissions, and runs the
 * optional scope-schema builder. build_manifest_map walks the rows in table order and inserts each
 * result under the row's name. Adding a plug-in therefore needs its two arrays, a description and
 * one row.
 */
#include "context/manifests.h"

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "context/shell_scope_schema.h"

namespace quillmoor {
namespace {

using trellis::acl::ManifestMap;
using trellis::acl::PermissionManifest;
using trellis::acl::PermissionSetDefinition;

// Each manifest is its command list and its default set; the two
// permissions of every command follow from its name.
struct ManifestData {
  // The key the manifest is inserted under, such as "core:app"; it must be unique across
  // kManifests, because build_manifest_map assumes no insert replaces an entry.
  std::string_view name;
  // Passed to add_command_permissions; empty only for "core", which has no commands and only
  // groups other manifests' default sets.
  std::span<const std::string_view> commands;
  // Nine rows share kPluginDefaultsText; only core, log, notification and shell carry their own
  // text.
  std::string_view default_set_description;
  // Copied into the default set's member list. Plug-in rows use the allow-<command> form with
  // underscores turned into hyphens, for example resolve_directory becomes
  // allow-resolve-directory. The core row instead names other manifests' sets as name:default.
  std::span<const std::string_view> default_members;
  // Null unless the row supplies a builder; only the shell row does, with
  // build_shell_scope_schema.
  std::string (*build_scope_schema)() = nullptr;
};

// The shared default-set description of the nine core plug-in rows.
constexpr std::string_view kPluginDefaultsText = "Default permissions for the plugin.";

// The default sets of the nine core plug-in manifests. kCoreDefaultText lists the same identifiers
// in the same order, and the two must be kept in step by hand because nothing derives one from the
// other.
constexpr std::string_view kCoreDefaultMembers[] = {
    "core:path:default",    "core:event:default", "core:window:default",
    "core:webview:default", "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default", "core:tray:default",
};

constexpr std::string_view kCoreDefaultText =
    "Default core plugins set which includes:\n"
    "- 'core:path:default'\n"
    "- 'core:event:default'\n"
    "- 'core:window:default'\n"
    "- 'core:webview:default'\n"
    "- 'core:app:default'\n"
    "- 'core:image:default'\n"
    "- 'core:resources:default'\n"
    "- 'core:menu:default'\n"
    "- 'core:tray:default'\n";

// "trellis_version" reports the platform's version.
constexpr std::string_view kAppCommands[] = {
    "app_hide", "app_show", "default_window_icon", "name", "set_app_theme", "trellis_version",
    "version"
};

// Three of the seven app commands: version, name and trellis_version. Hiding, showing, the window
// icon and the theme stay out of the default set.
constexpr std::string_view kAppDefaultMembers[] = {
    "allow-version", "allow-name", "allow-trellis-version"
};

constexpr std::string_view kEventCommands[] = {
    "emit", "emit_to", "listen", "unlisten"
};

// All four event commands are default members.
constexpr std::string_view kEventDefaultMembers[] = {
    "allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"
};

constexpr std::string_view kImageCommands[] = {
    "from_bytes", "from_path", "new", "rgba", "size"
};

// Every image command is a default member. Members are listed in set order, which differs from the
// command array's byte order.
constexpr std::string_view kImageDefaultMembers[] = {
    "allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"
};

// Like every command array here, the names are in byte order. The default-member arrays follow no
// such order.
constexpr std::string_view kMenuCommands[] = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
    "set_checked", "set_enabled", "set_icon", "set_text", "text"
};

// All 22 menu commands are default members, one allow- entry per command.
constexpr std::string_view kMenuDefaultMembers[] = {
    "allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove",
    "allow-remove-at", "allow-items", "allow-get", "allow-popup", "allow-create-default",
    "allow-set-as-app-menu", "allow-set-as-window-menu", "allow-text", "allow-set-text",
    "allow-is-enabled", "allow-set-enabled", "allow-set-accelerator",
    "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp",
    "allow-is-checked", "allow-set-checked", "allow-set-icon"
};

constexpr std::string_view kPathCommands[] = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
    "resolve_directory"
};

// All eight path commands are default members.
constexpr std::string_view kPathDefaultMembers[] = {
    "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
    "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"
};

constexpr std::string_view kResourcesCommands[] = {
    "close"
};

// The single resources command is also the single default member.
constexpr std::string_view kResourcesDefaultMembers[] = {
    "allow-close"
};

constexpr std::string_view kTrayCommands[] = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
    "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
    "set_visible"
};

// All eleven tray commands are default members.
constexpr std::string_view kTrayDefaultMembers[] = {
    "allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
    "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
    "allow-set-icon-as-template", "allow-set-show-menu-on-left-click"
};

constexpr std::string_view kWebviewCommands[] = {
    "clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
    "internal_toggle_devtools", "print", "reparent", "set_webview_focus",
    "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
    "webview_hide", "webview_position", "webview_show", "webview_size"
};

// Only four of the sixteen webview commands are default members: the list, position and size
// queries and the devtools toggle. Creating, closing, moving, zooming and clearing browsing data
// are left out.
constexpr std::string_view kWebviewDefaultMembers[] = {
    "allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
    "allow-internal-toggle-devtools"
};

constexpr std::string_view kWindowCommands[] = {
    "available_monitors", "center", "close", "create", "current_monitor", "cursor_position",
    "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
    "internal_toggle_maximize", "is_closable", "is_decorated", "is_enabled", "is_focused",
    "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
    "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point",
    "outer_position", "outer_size", "primary_monitor", "request_user_attention", "scale_factor",
    "set_always_on_bottom", "set_always_on_top", "set_closable", "set_content_protected",
    "set_cursor_grab", "set_cursor_icon", "set_cursor_position", "set_cursor_visible",
    "set_decorations", "set_effects", "set_enabled", "set_focus", "set_fullscreen", "set_icon",
    "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size",
    "set_minimizable", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
    "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
    "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging",
    "start_resize_dragging", "theme", "title", "toggle_maximize", "unmaximize", "unminimize"
};

// The 25 members are window-state and monitor queries plus internal-toggle-maximize. No set_
// command, no create, close, destroy or show, and no dragging is among them.
constexpr std::string_view kWindowDefaultMembers[] = {
    "allow-get-all-windows", "allow-scale-factor", "allow-inner-position",
    "allow-outer-position", "allow-inner-size", "allow-outer-size", "allow-is-fullscreen",
    "allow-is-minimized", "allow-is-maximized", "allow-is-focused", "allow-is-decorated",
    "allow-is-resizable", "allow-is-maximizable", "allow-is-minimizable", "allow-is-closable",
    "allow-is-visible", "allow-is-enabled", "allow-title", "allow-current-monitor",
    "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors",
    "allow-cursor-position", "allow-theme", "allow-internal-toggle-maximize"
};

constexpr std::string_view kLogCommands[] = {
    "log"
};

// The log manifest's one command is its one default member.
constexpr std::string_view kLogDefaultMembers[] = {
    "allow-log"
};

constexpr std::string_view kNotificationCommands[] = {
    "batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
    "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
    "register_action_types", "register_listener", "remove_active", "request_permission", "show"
};

// All sixteen notification commands are default members, matching kNotificationDefaultText.
constexpr std::string_view kNotificationDefaultMembers[] = {
    "allow-is-permission-granted", "allow-request-permission", "allow-notify",
    "allow-register-action-types", "allow-register-listener", "allow-cancel",
    "allow-get-pending", "allow-remove-active", "allow-get-active", "allow-check-permissions",
    "allow-show", "allow-batch", "allow-list-channels", "allow-delete-channel",
    "allow-create-channel", "allow-permission-state"
};

constexpr std::string_view kShellCommands[] = {
    "execute", "kill", "open", "spawn", "stdin_write"
};

// Only open is a default member; execute, kill, spawn and stdin_write are left out. Shell is also
// the only row with a scope schema.
constexpr std::string_view kShellDefaultMembers[] = {
    "allow-open"
};

// These description texts, with their newlines, are copied unchanged into the default set's
// description; no code here reads them.
constexpr std::string_view kLogDefaultText = "Allows the log command";

constexpr std::string_view kNotificationDefaultText =
    "This permission set configures which\n"
    "notification features are by default exposed.\n"
    "\n"
    "#### Granted Permissions\n"
    "\n"
    "It allows all notification related features.\n"
    "\n";

constexpr std::string_view kShellDefaultText =
    "This permission set configures which\n"
    "shell functionality is exposed by default.\n"
    "\n"
    "#### Granted Permissions\n"
    "\n"
    "It allows to use the `open` functionality without any specific\n"
    "scope pre-configured. It will allow opening `http(s)://`,\n"
    "`tel:` and `mailto:` links.\n";

// In the order the manifests are built and inserted.
const ManifestData kManifests[] = {
    {"core", {}, kCoreDefaultText, kCoreDefaultMembers},
    {"core:app", kAppCommands, kPluginDefaultsText, kAppDefaultMembers},
    {"core:event", kEventCommands, kPluginDefaultsText, kEventDefaultMembers},
    {"core:image", kImageCommands, kPluginDefaultsText, kImageDefaultMembers},
    {"core:menu", kMenuCommands, kPluginDefaultsText, kMenuDefaultMembers},
    {"core:path", kPathCommands, kPluginDefaultsText, kPathDefaultMembers},
    {"core:resources", kResourcesCommands, kPluginDefaultsText, kResourcesDefaultMembers},
    {"core:tray", kTrayCommands, kPluginDefaultsText, kTrayDefaultMembers},
    {"core:webview", kWebviewCommands, kPluginDefaultsText, kWebviewDefaultMembers},
    {"core:window", kWindowCommands, kPluginDefaultsText, kWindowDefaultMembers},
    {"log", kLogCommands, kLogDefaultText, kLogDefaultMembers},
    {"notification", kNotificationCommands, kNotificationDefaultText, kNotificationDefaultMembers},
    {"shell", kShellCommands, kShellDefaultText, kShellDefaultMembers, &build_shell_scope_schema},
};

// Builds one manifest from a row. The default set gets kDefaultSetId, the row's description and a
// std::string copy of each member, then add_command_permissions adds the permissions derived from
// the command names. For example, the resources row yields a default set with the one member
// allow-close, plus whatever add_command_permissions derives from close.
PermissionManifest build_manifest(const ManifestData& data) {
  PermissionSetDefinition default_set;
  default_set.set_id = trellis::acl::kDefaultSetId;
  default_set.description = data.default_set_description;
  default_set.member_ids.reserve(data.default_members.size());
  for (std::string_view member : data.default_members) default_set.member_ids.emplace_back(member);

  PermissionManifest manifest;
  manifest.default_set = std::move(default_set);
  trellis::acl::add_command_permissions(manifest, data.commands);
  // Runs only for the shell row; the other twelve rows keep the manifest's default-constructed
  // global_scope_schema.
  if (data.build_scope_schema != nullptr) manifest.global_scope_schema = data.build_scope_schema();
  return manifest;
}

}  // namespace

// Builds a fresh map on every call by inserting the thirteen rows in kManifests order.
// generate_app_context resolves the access table against this map before moving it into the
// command authority.
ManifestMap build_manifest_map() {
  ManifestMap manifests;
  for (const ManifestData& data : kManifests) {
    // Each name occurs once, so nothing is replaced.
    (void)manifests.insert(std::string(data.name), build_manifest(data));
  }
  // The map is returned by value and holds one entry per row.
  return manifests;
}

}  // namespace quillmoor
