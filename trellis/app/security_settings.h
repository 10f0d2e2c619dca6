#pragma once
// How pages are secured: content-security policies, the capabilities that
// grant plug-in commands, the local-file asset protocol and page isolation.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "trellis/acl/capability.h"

namespace trellis::app {

// One policy: a whole policy text, or its directives by name.
using ContentSecurityPolicy = std::variant<std::string, std::map<std::string, std::string>>;

struct ContentSecurityPolicies {
  std::optional<ContentSecurityPolicy> normal;
  std::optional<ContentSecurityPolicy> development;
};

// A capability named by its identifier, or given whole.
struct CapabilityReference {
  std::string capability_id;
};
using CapabilityRef = std::variant<CapabilityReference, acl::CapabilityDefinition>;

// Whether the policy may be rewritten with the assets' script hashes: a flag
// for all directives, or the directives that must be left alone.
using CspRewriteOptOut = std::variant<bool, std::vector<std::string>>;

// Which local paths the asset protocol may serve: a list of allowed
// patterns, or allow and deny lists.
struct AssetScopeLists {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  std::optional<bool> require_literal_leading_dot;
};
using AssetProtocolScope = std::variant<std::vector<std::string>, AssetScopeLists>;

// Pages talk to the bridge directly, or through an isolation page served
// from a directory.
struct PlainPattern {};
struct IsolationPattern {
  std::filesystem::path directory;
};
using IsolationSetting = std::variant<PlainPattern, IsolationPattern>;

struct SecuritySettings {
  ContentSecurityPolicies content_security_policy;
  std::vector<CapabilityRef> capability_refs;
  CspRewriteOptOut csp_rewrite_opt_out = false;
  AssetProtocolScope asset_protocol_scope = std::vector<std::string>{};
  bool asset_protocol_enabled = false;
  IsolationSetting isolation_pattern = PlainPattern{};
  // Adds "Object.freeze(Object.prototype)" to every page.
  bool freeze_object_prototype = false;
};

}  // namespace trellis::app
