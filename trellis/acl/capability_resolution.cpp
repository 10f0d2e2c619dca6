/*
 * Resolves one capability into a resolved access table. PermissionExpander walks the capability's
 * granted identifiers through the manifests, descending into permission sets and default sets, and
 * collects the allowed and denied commands of every permission it reaches as
 * "plugin:<name>|<command>" keys. resolve_capability then gives each allowed key, and separately
 * each denied key, its own grant list built from the capability: a local grant when the
 * application's pages may call, then one grant per remote URL pattern, each with freshly compiled
 * window and web-view globs. The first lookup, cycle, scope or compile failure ends resolution
 * with that error.
 */
#include "trellis/acl/capability_resolution.h"

#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "trellis/base/debug_form.h"

namespace trellis::acl {
namespace {

constexpr std::string_view kCorePrefix = "core:";

// The commands that the reached permissions allow and deny, as keys.
struct ReachedCommands {
  // std::set keeps keys distinct and sorted, so a command reached through several permissions gets
  // one entry.
  std::set<std::string> allowed;
  std::set<std::string> denied;
};

// A manifest "core:path" with command "join" gives "plugin:path|join", and a manifest "fs" with
// "read" gives "plugin:fs|read"; only a leading "core:" is stripped.
std::string command_key(std::string_view manifest_name, std::string_view command) {
  std::string_view plugin = manifest_name;
  if (plugin.starts_with(kCorePrefix)) plugin.remove_prefix(kCorePrefix.size());
  std::string key;
  // 8 covers "plugin:" (7 characters) plus the "|" separator.
  key.reserve(8 + plugin.size() + command.size());
  key += "plugin:";
  key += plugin;
  key += '|';
  key += command;
  return key;
}

// Lookup errors carry no compiler error, hence the monostate.
CapabilityError lookup_error(CapabilityError::Kind kind, std::string subject) {
  return CapabilityError{kind, std::move(subject), std::monostate{}};
}

// A scope list that is present but empty counts as no scope.
bool has_scope_entries(const PermissionDefinition& permission) {
  return (permission.scope_allow && !permission.scope_allow->empty()) ||
         (permission.scope_deny && !permission.scope_deny->empty());
}

class PermissionExpander {
 public:
  explicit PermissionExpander(const ManifestMap& manifests) : manifests_(manifests) {}

  // Expands `identifier`; one without ":" belongs to `enclosing_manifest`
  // (empty for the capability's own list, where it names nothing).
  Result<void, CapabilityError> expand(std::string_view identifier,
                                       std::string_view enclosing_manifest) {
    std::string_view manifest_name = enclosing_manifest;
    std::string_view entry = identifier;
    // Manifest names contain ":" themselves ("core:path"), so the entry is
    // what follows the last one.
    if (auto colon = identifier.rfind(':'); colon != std::string_view::npos) {
      manifest_name = identifier.substr(0, colon);
      entry = identifier.substr(colon + 1);
    } else if (enclosing_manifest.empty()) {
      return Err(lookup_error(CapabilityError::Kind::kUnqualifiedIdentifier, std::string(identifier)));
    }
    // The qualified form names the subject in errors and identifies a set in cycle detection, so a
    // set reached qualified and unqualified counts as the same set.
    std::string qualified = std::string(manifest_name) + ":" + std::string(entry);

    const PermissionManifest* manifest = manifests_.find(manifest_name);
    if (manifest == nullptr) {
      return Err(lookup_error(CapabilityError::Kind::kUnknownManifest, std::move(qualified)));
    }
    // The default-set identifier is checked first, so a permission or set with that same id is
    // never reached by it.
    if (entry == kDefaultSetId) {
      if (!manifest->default_set) {
        return Err(lookup_error(CapabilityError::Kind::kUnknownPermission, std::move(qualified)));
      }
      return expand_set(*manifest->default_set, manifest_name, std::move(qualified));
    }
    // A permission wins over a permission set that has the same identifier.
    if (const PermissionDefinition* permission = manifest->permissions.find(entry)) {
      return reach(*permission, manifest_name, std::move(qualified));
    }
    if (const PermissionSetDefinition* set = manifest->permission_sets.find(entry)) {
      return expand_set(*set, manifest_name, std::move(qualified));
    }
    return Err(lookup_error(CapabilityError::Kind::kUnknownPermission, std::move(qualified)));
  }

  // Rvalue-qualified so that the sets are moved out once, after every expand call.
  ReachedCommands take_commands() && { return std::move(commands_); }

 private:
  Result<void, CapabilityError> expand_set(const PermissionSetDefinition& set,
                                           std::string_view manifest_name, std::string qualified) {
    // Only sets still open count as a cycle; a set reached twice in separate branches is simply
    // expanded again, which re-inserts the same keys.
    for (const std::string& open : open_sets_) {
      if (open == qualified) {
        return Err(lookup_error(CapabilityError::Kind::kPermissionSetCycle, std::move(qualified)));
      }
    }
    open_sets_.push_back(std::move(qualified));
    for (const std::string& member : set.member_ids) {
      // On error the open stack is left unpopped; resolve_capability then abandons the expander.
      if (auto expanded = expand(member, manifest_name); !expanded) return expanded;
    }
    open_sets_.pop_back();
    return {};
  }

  Result<void, CapabilityError> reach(const PermissionDefinition& permission,
                                      std::string_view manifest_name, std::string qualified) {
    // A permission with scope entries is refused outright, since the table records only command
    // keys.
    if (has_scope_entries(permission)) {
      return Err(lookup_error(CapabilityError::Kind::kScopedPermission, std::move(qualified)));
    }
    for (const std::string& command : permission.allow_list) {
      // Commands are keyed under the manifest in which their permission was found.
      commands_.allowed.insert(command_key(manifest_name, command));
    }
    for (const std::string& command : permission.deny_list) {
      commands_.denied.insert(command_key(manifest_name, command));
    }
    return {};
  }

  const ManifestMap& manifests_;
  std::vector<std::string> open_sets_;  // the sets being expanded, outermost first
  ReachedCommands commands_;
};

Result<std::vector<LabelGlob>, CapabilityError> compile_label_globs(
    const std::vector<std::string>& patterns) {
  std::vector<LabelGlob> globs;
  globs.reserve(patterns.size());
  for (const std::string& pattern : patterns) {
    auto glob = compile_label_glob(pattern);
    if (!glob) {
      // The error keeps the offending pattern as subject, together with the glob compiler's own
      // error.
      return Err(CapabilityError{CapabilityError::Kind::kInvalidLabelGlob, pattern,
                                 std::move(glob).error()});
    }
    globs.push_back(std::move(glob).value());
  }
  return globs;
}

Result<CommandGrant, CapabilityError> make_grant(const CapabilityDefinition& capability,
                                                 InvocationOrigin origin) {
  // The globs are compiled again for each grant, so every grant owns its own copies.
  auto window_patterns = compile_label_globs(capability.window_patterns);
  if (!window_patterns) return Err(std::move(window_patterns).error());
  auto webview_patterns = compile_label_globs(capability.webview_patterns);
  if (!webview_patterns) return Err(std::move(webview_patterns).error());
  return CommandGrant{std::nullopt, std::move(window_patterns).value(),
                      std::move(webview_patterns).value(), std::move(origin)};
}

// The capability's grants for one key: `Local` first, then the remote
// patterns in order. Nothing is shared between keys.
Result<CommandGrantList, CapabilityError> make_grants(const CapabilityDefinition& capability) {
  CommandGrantList grants;
  // Reserves exactly one slot per grant: the optional local grant plus each remote pattern.
  grants.reserve((capability.local_allowed ? 1 : 0) + capability.remote_url_patterns.size());
  if (capability.local_allowed) {
    auto grant = make_grant(capability, LocalOrigin{});
    if (!grant) return Err(std::move(grant).error());
    grants.push_back(std::move(grant).value());
  }
  for (const std::string& pattern : capability.remote_url_patterns) {
    auto origin = compile_url_pattern(pattern);
    if (!origin) {
      return Err(CapabilityError{CapabilityError::Kind::kInvalidUrlPattern, pattern,
                                 std::move(origin).error()});
    }
    auto grant = make_grant(capability, std::move(origin).value());
    if (!grant) return Err(std::move(grant).error());
    grants.push_back(std::move(grant).value());
  }
  return grants;
}

Result<void, CapabilityError> insert_keys(const std::set<std::string>& keys,
                                          const CapabilityDefinition& capability,
                                          CommandGrantMap& commands) {
  for (const std::string& key : keys) {
    // Each key gets a freshly built list, because the lists are moved into the map; a compile
    // error therefore surfaces while the first key is handled.
    auto grants = make_grants(capability);
    if (!grants) return Err(std::move(grants).error());
    // The keys are distinct, so nothing comes back; a list that did would be
    // released here.
    if (auto replaced = insert_command_grants(commands, key, std::move(grants).value())) {
      for (CommandGrant& grant : *replaced) release_command_grant(std::move(grant));
    }
  }
  return {};
}

}  // namespace

std::string debug_form(const CapabilityError& error) {
  // An error from compilation is rendered as that underlying error; only lookup errors are
  // rendered by kind and subject.
  if (const auto* glob = std::get_if<LabelGlobError>(&error.compile_error)) {
    return debug_form(*glob);
  }
  if (const auto* pattern = std::get_if<RemotePatternError>(&error.compile_error)) {
    return debug_form(*pattern);
  }
  // The initial name covers any kind value outside the listed cases.
  const char* name = "UnknownPermission";
  switch (error.kind) {
    case CapabilityError::Kind::kUnqualifiedIdentifier: name = "UnqualifiedIdentifier"; break;
    case CapabilityError::Kind::kUnknownManifest: name = "UnknownManifest"; break;
    case CapabilityError::Kind::kUnknownPermission: name = "UnknownPermission"; break;
    case CapabilityError::Kind::kPermissionSetCycle: name = "PermissionSetCycle"; break;
    case CapabilityError::Kind::kScopedPermission: name = "ScopedPermission"; break;
    case CapabilityError::Kind::kInvalidLabelGlob: name = "InvalidLabelGlob"; break;
    case CapabilityError::Kind::kInvalidUrlPattern: name = "InvalidUrlPattern"; break;
  }
  return wrapped_debug_form(name, trellis::debug_form(std::string_view(error.subject)));
}

Result<ResolvedAccessTable, CapabilityError> resolve_capability(
    const CapabilityDefinition& capability, const ManifestMap& manifests) {
  PermissionExpander expander(manifests);
  for (const std::string& identifier : capability.granted_permissions) {
    // Capability-level identifiers have no enclosing manifest, so each must be qualified or
    // resolution fails.
    if (auto expanded = expander.expand(identifier, {}); !expanded) {
      return Err(std::move(expanded).error());
    }
  }
  ReachedCommands commands = std::move(expander).take_commands();

  ResolvedAccessTable table;
  // The two maps are filled independently: a command that is both allowed and denied gets grants
  // in both.
  if (auto inserted = insert_keys(commands.allowed, capability, table.allowed_commands); !inserted) {
    return Err(std::move(inserted).error());
  }
  if (auto inserted = insert_keys(commands.denied, capability, table.denied_commands); !inserted) {
    return Err(std::move(inserted).error());
  }
  return table;
}

}  // namespace trellis::acl
