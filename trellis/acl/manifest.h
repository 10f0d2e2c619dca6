#pragma once
// Permission manifests: one plug-in's catalogue of the permissions that govern
// its commands (one allow and one deny permission per command) and its named
// sets of permissions, and the map of all manifests by name.
//
// A set member names a permission of the same manifest ("allow-version") or
// a set of another manifest by that manifest's name, ":" and the set's
// identifier ("core:path:default").

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "trellis/acl/ordered_map.h"

namespace trellis::acl {

// The set every manifest may carry outside its `permission_sets`.
inline constexpr std::string_view kDefaultSetId = "default";

// The name under which an application's manifest for its own commands would
// stand; with it present, application commands are gated like plug-in ones.
inline constexpr std::string_view kAppManifestName = "__app-acl__";

struct PermissionDefinition {
  std::string permission_id;
  std::optional<std::string> description;
  std::vector<std::string> allow_list;  // command names, "_"-joined
  std::vector<std::string> deny_list;
  // Scope entries, each one JSON value in compact text.
  std::optional<std::vector<std::string>> scope_allow;
  std::optional<std::vector<std::string>> scope_deny;
  std::optional<std::vector<std::uint8_t>> code_list;
  std::int64_t number_tag = 0;

  friend bool operator==(const PermissionDefinition&, const PermissionDefinition&) = default;
};

struct PermissionSetDefinition {
  std::string set_id;
  std::string description;
  std::vector<std::string> member_ids;

  friend bool operator==(const PermissionSetDefinition&, const PermissionSetDefinition&) = default;
};

struct PermissionManifest {
  std::optional<PermissionSetDefinition> default_set;
  OrderedMap<PermissionDefinition> permissions;          // by permission_id
  OrderedMap<PermissionSetDefinition> permission_sets;   // sets other than the default
  // The JSON schema of the plug-in's scope entries, in compact text.
  std::optional<std::string> global_scope_schema;

  friend bool operator==(const PermissionManifest&, const PermissionManifest&) = default;
};

using ManifestMap = OrderedMap<PermissionManifest>;

// The two permissions every plug-in command has: for command C, with D being
// C with each "_" written as "-", "allow-" + D allows C alone and "deny-" + D
// denies C alone, each described as coming without a pre-configured scope.
PermissionDefinition allow_permission_for(std::string_view command);
PermissionDefinition deny_permission_for(std::string_view command);

// Inserts both permissions of every command, allow permissions first.
void add_command_permissions(PermissionManifest& manifest,
                             std::span<const std::string_view> commands);

}  // namespace trellis::acl
