#pragma once
// Resolving a capability against the manifests into the resolved access
// table.
//
// The granted identifiers expand, in order, through permission sets across
// manifests into permissions; every command a reached permission allows (or
// denies) becomes the key "plugin:<plug-in>|<command>", the plug-in being the
// manifest's name without a leading "core:". Each key gets one grant per
// origin: `Local` first when local pages are allowed, then one `Remote` per
// remote URL pattern in capability order, each grant with its own compiled
// label globs and its own compiled URL pattern. Keys go into the table in
// ascending byte order.

#include <cstdint>
#include <string>
#include <variant>

#include "trellis/acl/capability.h"
#include "trellis/acl/manifest.h"
#include "trellis/acl/remote_url_pattern.h"
#include "trellis/acl/resolved_access_table.h"
#include "trellis/base/label_glob.h"
#include "trellis/base/result.h"

namespace trellis::acl {

struct CapabilityError {
  enum class Kind : std::uint8_t {
    kUnqualifiedIdentifier,  // a granted identifier without "manifest:" in front
    kUnknownManifest,        // no manifest of that name
    kUnknownPermission,      // the manifest has no permission or set of that name
    kPermissionSetCycle,     // a set that reaches itself through its members
    kScopedPermission,       // a reached permission carries scope entries, which
                             // the table cannot carry yet: refusing beats
                             // granting the command without its scope
    kInvalidLabelGlob,       // see `compile_error`
    kInvalidUrlPattern,      // see `compile_error`
  };
  Kind kind;
  // The identifier in its qualified form ("core:path:allow-join"), or the
  // pattern text that failed to compile.
  std::string subject;
  std::variant<std::monostate, LabelGlobError, RemotePatternError> compile_error;

  friend bool operator==(const CapabilityError&, const CapabilityError&) = default;
};
// A compile failure shows the compiler's own form; otherwise
// UnknownPermission("core:path:allow-join") and the like.
std::string debug_form(const CapabilityError& error);

Result<ResolvedAccessTable, CapabilityError> resolve_capability(
    const CapabilityDefinition& capability, const ManifestMap& manifests);

}  // namespace trellis::acl
