#include "trellis/acl/command_authority.h"

#include <utility>

#include "trellis/acl/remote_url_pattern.h"

namespace trellis::acl {
namespace {

bool origin_fits(const InvocationOrigin& origin, const CallerOrigin& caller) {
  if (std::holds_alternative<LocalOrigin>(origin)) return caller.is_local();
  const url::Url* caller_url = caller.caller_url();
  return caller_url != nullptr && remote_origin_admits(std::get<RemoteOrigin>(origin), *caller_url);
}

// Whether the origin's kind can fit the caller at all: a cheap test that
// spares the pattern match and the label match.
bool origin_kind_fits(const InvocationOrigin& origin, const CallerOrigin& caller) {
  return std::holds_alternative<LocalOrigin>(origin) == caller.is_local();
}

bool any_matches(const std::vector<LabelGlob>& patterns, std::string_view label) {
  for (const LabelGlob& pattern : patterns) {
    if (pattern.matches(label)) return true;
  }
  return false;
}

// A grant holds in a web view whose label matches one of its web-view
// patterns or, failing that, in a window whose label matches one of its
// window patterns.
bool labels_fit(const CommandGrant& grant, std::string_view window_label, std::string_view webview_label) {
  return any_matches(grant.webview_patterns, webview_label) || any_matches(grant.window_patterns, window_label);
}

}  // namespace

CommandAuthority build_command_authority(ManifestMap manifests, ResolvedAccessTable table) {
  CommandAuthority authority;
  authority.manifest_map_ = std::move(manifests);
  authority.allowed_commands_ = std::move(table.allowed_commands);
  authority.denied_commands_ = std::move(table.denied_commands);
  for (const auto& entry : table.command_scopes) {
    authority.scope_store_.command_caches.emplace(entry.first, ScopeCache{});
  }
  authority.scope_store_.command_scopes = std::move(table.command_scopes);
  authority.scope_store_.global_scopes = std::move(table.global_scopes);
  return authority;
}

std::optional<CommandGrantList> resolve_command_access(const CommandAuthority& authority,
                                                       std::string_view command,
                                                       std::string_view window_label,
                                                       std::string_view webview_label,
                                                       const CallerOrigin& caller) {
  // Denying grants look at the origin only: a refusal does not depend on the
  // window a page runs in.
  if (const CommandGrantList* denying = authority.denied_commands().find(command)) {
    for (const CommandGrant& grant : *denying) {
      if (origin_fits(grant.origin, caller)) return std::nullopt;
    }
  }
  const CommandGrantList* grants = authority.allowed_commands().find(command);
  if (grants == nullptr) return std::nullopt;

  CommandGrantList held;
  for (const CommandGrant& grant : *grants) {
    // Both tests must hold; the cheaper ones go first.
    if (origin_kind_fits(grant.origin, caller) && labels_fit(grant, window_label, webview_label) &&
        origin_fits(grant.origin, caller)) {
      held.push_back(grant);
    }
  }
  if (held.empty()) return std::nullopt;
  return held;
}

bool has_app_manifest(const CommandAuthority& authority) {
  return authority.manifest_map().contains(kAppManifestName);
}

}  // namespace trellis::acl
