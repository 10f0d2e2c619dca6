#pragma once
// A capability: one named grant of plug-in commands to pages, as authored.
// Resolved against the manifests (capability_resolution.h) it becomes the
// resolved access table that the command authority decides calls from.

#include <string>
#include <vector>

namespace trellis::acl {

struct CapabilityDefinition {
  std::string capability_id;
  // Glob patterns over window and web-view labels (label_glob.h).
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
  // URL patterns in the WHATWG URL Pattern constructor-string syntax; their
  // order is the order of the remote grants.
  std::vector<std::string> remote_url_patterns;
  // Whether the application's own pages may call.
  bool local_allowed = false;
  // Identifiers of permissions or permission sets, "manifest:identifier".
  std::vector<std::string> granted_permissions;
};

}  // namespace trellis::acl
