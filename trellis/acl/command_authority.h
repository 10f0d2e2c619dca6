#pragma once
// The command authority: the run-time form of the access control over page
// commands, made once from the manifests and the resolved access table and
// never changed afterwards. It answers which of a command's grants a caller
// holds, and whether the application has a manifest for its own commands.
//
// Not synchronised: the application keeps it behind one lock, and the
// dispatch holds that lock around its questions (page_call_decision.h).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "trellis/acl/caller_origin.h"
#include "trellis/acl/manifest.h"
#include "trellis/acl/resolved_access_table.h"

namespace trellis::acl {

// The decoded scope values a running command reads on demand. No granted
// command reads scope values yet, so the caches stay empty.
struct ScopeCache {};

struct ScopeStore {
  std::map<std::uint64_t, ResolvedScope> command_scopes;
  OrderedMap<ResolvedScope> global_scopes;
  std::map<std::uint64_t, ScopeCache> command_caches;  // one per command scope
  ScopeCache global_cache;
  // Guards `global_cache`. Held by pointer so that the authority can move.
  std::unique_ptr<std::mutex> global_cache_lock = std::make_unique<std::mutex>();
};

class CommandAuthority {
 public:
  CommandAuthority() = default;  // empty: admits no plug-in command

  const ManifestMap& manifest_map() const { return manifest_map_; }
  const CommandGrantMap& allowed_commands() const { return allowed_commands_; }
  const CommandGrantMap& denied_commands() const { return denied_commands_; }
  const ScopeStore& scope_store() const { return scope_store_; }

 private:
  friend CommandAuthority build_command_authority(ManifestMap, ResolvedAccessTable);
  ManifestMap manifest_map_;
  CommandGrantMap allowed_commands_;
  CommandGrantMap denied_commands_;
  ScopeStore scope_store_;
};

// Takes both inputs whole; nothing is copied or shared with the caller.
CommandAuthority build_command_authority(ManifestMap manifests, ResolvedAccessTable table);

// Copies of the grants of `command` that the caller holds, in table order, or
// nothing when the call is not admitted. Texts compare exactly. A grant holds
// when its origin fits the caller (`Local` a local caller; `Remote` a remote
// caller whose address its pattern admits) and one of its web-view patterns
// matches `webview_label` or, failing that, one of its window patterns
// matches `window_label`. A denying grant whose origin fits refuses the call
// outright.
std::optional<CommandGrantList> resolve_command_access(const CommandAuthority& authority,
                                                       std::string_view command,
                                                       std::string_view window_label,
                                                       std::string_view webview_label,
                                                       const CallerOrigin& caller);

// Whether the application has a manifest for its own commands, which would
// put them under the same gate as plug-in commands.
bool has_app_manifest(const CommandAuthority& authority);

}  // namespace trellis::acl
