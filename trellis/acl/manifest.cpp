/*
 * Builds the standard allow and deny permissions of plug-in commands and adds them to a manifest's
 * permission map, keyed by permission identifier; the two helpers below shape the identifier and
 * the description that both kinds share.
 */
#include "trellis/acl/manifest.h"

#include <algorithm>
#include <utility>

namespace trellis::acl {
namespace {

std::string permission_id(std::string_view prefix, std::string_view command) {
  std::string id;
  id.reserve(prefix.size() + command.size());
  id += prefix;
  id += command;
  // Only the part after the prefix is rewritten, so the prefix's own "-" stays and "set_title"
  // becomes "allow-set-title". Commands such as "a_b" and "a-b" end up with the same identifier.
  std::replace(id.begin() + static_cast<std::ptrdiff_t>(prefix.size()), id.end(), '_', '-');
  return id;
}

std::string scopeless_description(std::string_view verb, std::string_view command) {
  std::string text;
  // The fixed text added below is 47 characters, so 50 extra leaves room without a second
  // allocation.
  text.reserve(verb.size() + command.size() + 50);
  text += verb;
  text += " the ";
  text += command;
  text += " command without any pre-configured scope.";
  return text;
}

}  // namespace

PermissionDefinition allow_permission_for(std::string_view command) {
  PermissionDefinition permission;
  permission.permission_id = permission_id("allow-", command);
  permission.description = scopeless_description("Enables", command);
  // The list holds the command as given, underscores included; only the identifier uses "-".
  permission.allow_list.emplace_back(command);
  return permission;
}

PermissionDefinition deny_permission_for(std::string_view command) {
  PermissionDefinition permission;
  permission.permission_id = permission_id("deny-", command);
  permission.description = scopeless_description("Denies", command);
  permission.deny_list.emplace_back(command);
  return permission;
}

void add_command_permissions(PermissionManifest& manifest,
                             std::span<const std::string_view> commands) {
  // The outer loop runs over the two makers, so every allow permission is inserted before any deny
  // one. When two permissions share an identifier, the later insert replaces the earlier.
  for (auto* make : {&allow_permission_for, &deny_permission_for}) {
    for (std::string_view command : commands) {
      PermissionDefinition permission = make(command);
      // The key is copied first because the order in which insert's arguments are evaluated is
      // unspecified, and the permission is moved.
      std::string key = permission.permission_id;
      manifest.permissions.insert(std::move(key), std::move(permission));
    }
  }
}

}  // namespace trellis::acl
