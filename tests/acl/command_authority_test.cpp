/*
 * Checks how a command authority decides which grants a caller holds for a command in a given
 * window and webview. Most checks share one authority built once from the product's manifests and
 * resolved access table. Others build small authorities by hand: the grant and pattern helpers
 * make grants, insert_command_grants files them under a command, and build_command_authority takes
 * the table. Each check calls resolve_command_access and reduces the grants it returns to origin
 * texts with origins_of. An empty result means the caller is not admitted.
 */
#include "trellis/acl/command_authority.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "context/access_table.h"
#include "context/manifests.h"
#include "trellis/acl/remote_url_pattern.h"
#include "trellis/app/bridge_protocol.h"
#include "trellis/url/url.h"
#include "parsed_url.h"

namespace trellis::acl {
namespace {

// Turns a URL into a remote caller origin, using the URL as parsed by parsed.
CallerOrigin remote(std::string_view text) { return CallerOrigin::remote(parsed(text)); }

const CommandAuthority& product_authority() {
  // A function-local static is built on the first call and then shared by every check that uses
  // it. C++ makes that first initialisation happen only once.
  static const CommandAuthority authority = [] {
    ManifestMap manifests = quillmoor::build_manifest_map();
    // The access table is resolved from the manifests. It must be built before the manifests are
    // moved into build_command_authority below.
    ResolvedAccessTable table = quillmoor::build_resolved_access_table(manifests);
    return build_command_authority(std::move(manifests), std::move(table));
  }();
  return authority;
}

// "local" for the Local origin, the pattern text for a remote one.
std::vector<std::string> origins_of(const std::optional<CommandGrantList>& grants) {
  std::vector<std::string> origins;
  // A caller that is not admitted yields an empty list. Callers compare has_value first, so an
  // empty list is never taken for an admitted caller.
  if (!grants) return origins;
  for (const CommandGrant& grant : *grants) {
    // get_if returns null for any alternative other than RemoteOrigin, so every other origin is
    // written as "local".
    const auto* remote_origin = std::get_if<RemoteOrigin>(&grant.origin);
    origins.push_back(remote_origin != nullptr ? remote_origin->pattern_text : "local");
  }
  return origins;
}

// One row of the table-driven check: a command, the label used for both window and webview, and
// the caller, together with the expected origin texts in the order the grants come back.
struct AccessCase {
  const char* command;
  const char* window_label;
  std::optional<const char*> caller_url;  // none: a local caller
  std::optional<std::vector<std::string>> held;  // none: not admitted
};

TEST(CommandAuthorityTest, ResolvesTheProductsCalls) {
  using Held = std::vector<std::string>;
  // Window labels match exactly. "Main", "main2" and the empty label are refused even though
  // "main" is granted.
  const AccessCase cases[] = {
      {"plugin:window|title", "main", std::nullopt, Held{"local"}},
      {"plugin:app|version", "main", std::nullopt, Held{"local"}},
      {"plugin:tray|set_tooltip", "main", std::nullopt, Held{"local"}},
      // Another window, whatever the origin.
      {"plugin:window|title", "Main", std::nullopt, std::nullopt},
      {"plugin:window|title", "main2", std::nullopt, std::nullopt},
      {"plugin:window|title", "", std::nullopt, std::nullopt},
      {"plugin:window|title", "other", "https://www.quillmoor.example", std::nullopt},
      // The main host's origin: its own pattern and the domain's, not the
      // "/api/*" one, since an Origin header's path is "/".
      {"plugin:window|title", "main", "https://www.quillmoor.example",
       Held{"https://www.quillmoor.example", "https://*.quillmoor.example"}},
      {"plugin:window|title", "main", "https://www.quillmoor.example/api/boards",
       Held{"https://www.quillmoor.example", "https://*.quillmoor.example",
            "https://www.quillmoor.example/api/*"}},
      {"plugin:window|title", "main", "https://dev.quillmoor.example",
       Held{"https://dev.quillmoor.example", "https://*.quillmoor.example"}},
      {"plugin:window|title", "main", "https://quillmoor.example", std::nullopt},
      // The development server over the custom protocol: its path is "/".
      {"plugin:window|title", "main", "http://localhost:3000", std::nullopt},
      {"plugin:window|title", "main", "http://localhost:3000/api/x", Held{"http://localhost:3000/api/*"}},
      {"plugin:window|title", "main", "trellis://localhost/api/x", Held{"trellis://localhost/api/*"}},
      // A remote caller never holds the Local grant, even at the app's origin.
      {"plugin:window|title", "main", "trellis://localhost", std::nullopt},
      // Not keys.
      {"plugin:window|set_title", "main", std::nullopt, std::nullopt},
      {"plugin:shell|open", "main", std::nullopt, std::nullopt},
      {"plugin:notification|notify", "main", std::nullopt, std::nullopt},
      {"plugin:log|log", "main", std::nullopt, std::nullopt},
      {"my_custom_command", "main", std::nullopt, std::nullopt},
      {"plugin:window|title|x", "main", std::nullopt, std::nullopt},
  };
  // ASSERT_EQ returns from the whole check. The first case whose admission differs stops the
  // remaining cases, and SCOPED_TRACE names the case that failed.
  for (const AccessCase& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " in '" + c.window_label + "' from " +
                 (c.caller_url ? *c.caller_url : "local"));
    CallerOrigin caller = c.caller_url ? remote(*c.caller_url) : CallerOrigin::local();
    // The window label is passed as the webview label too, so a grant matches on either one.
    auto held = resolve_command_access(product_authority(), c.command, c.window_label,
                                       c.window_label, caller);
    ASSERT_EQ(held.has_value(), c.held.has_value());
    if (held) {
      EXPECT_EQ(origins_of(held), *c.held);
    }
  }
}

// A request's caller is what the bridge makes of the Origin header that the
// engine sends: the main host's pages hold its own pattern and the domain's
// but not the "/api/*" one; the development server's pages hold nothing.
TEST(CommandAuthorityTest, ARequestHoldsWhatItsOriginAdmits) {
  using Held = std::vector<std::string>;
  const std::pair<const char*, std::optional<Held>> cases[] = {
      {"https://www.quillmoor.example", Held{"https://www.quillmoor.example", "https://*.quillmoor.example"}},
      {"https://qa.quillmoor.example", Held{"https://qa.quillmoor.example", "https://*.quillmoor.example"}},
      {"http://localhost:3000", std::nullopt},
  };
  for (const auto& [origin, expected] : cases) {
    SCOPED_TRACE(origin);
    // The invoke key, callback id and error id headers are set so that read_bridge_request accepts
    // the call. Only the Origin header changes between cases.
    const app::BridgeRequest::Header headers[] = {
        {"Trellis-Invoke-Key", "k"}, {"Trellis-Callback", "1"}, {"Trellis-Error", "2"}, {"Origin", origin}};
    // The path is the percent-encoded command: %3A decodes to ':' and %7C to '|', which gives
    // "plugin:window|title". The body is "{}".
    auto call = app::read_bridge_request({"trellis-ipc://localhost/plugin%3Awindow%7Ctitle", "POST", headers, {'{', '}'}},
                                         "main", "main");
    ASSERT_TRUE(call.is_ok()) << call.error().message;
    // The caller comes from the caller_url the bridge derived from the request, not from the
    // origin text directly.
    auto held = resolve_command_access(product_authority(), call.value().command, "main", "main",
                                       remote(call.value().caller_url));
    ASSERT_EQ(held.has_value(), expected.has_value());
    if (held) {
      EXPECT_EQ(origins_of(held), *expected);
    }
  }
}

TEST(CommandAuthorityTest, HandedOutGrantsShareTheCompiledPattern) {
  // The authority's stored grant list for the command. Index 3 must hold a remote origin, because
  // std::get throws otherwise.
  const CommandGrantList& stored = *product_authority().allowed_commands().find("plugin:window|title");
  const auto& stored_origin = std::get<RemoteOrigin>(stored[3].origin);
  // A use count of 1 means only the stored grant owns the compiled pattern before any grant is
  // handed out.
  ASSERT_EQ(stored_origin.compiled_pattern.use_count(), 1);
  {
    auto held = resolve_command_access(product_authority(), "plugin:window|title", "main", "main",
                                       remote("https://www.quillmoor.example"));
    ASSERT_TRUE(held);
    const auto& copy = std::get<RemoteOrigin>((*held)[0].origin);
    // The handed-out grant points at the same compiled pattern, which raises the count to 2 while
    // held is alive. Its pattern_text, by contrast, is a separate string.
    EXPECT_EQ(copy.compiled_pattern.get(), stored_origin.compiled_pattern.get());
    EXPECT_EQ(stored_origin.compiled_pattern.use_count(), 2);
    EXPECT_NE(copy.pattern_text.data(), stored_origin.pattern_text.data());
  }
  // Once held goes out of scope its shared pointer is released, and ownership falls back to the
  // stored grant alone.
  EXPECT_EQ(stored_origin.compiled_pattern.use_count(), 1);
}

// Builds a grant from label globs. Windows go into window_patterns and webviews into
// webview_patterns, and the webview list is empty unless given.
CommandGrant grant(InvocationOrigin origin, std::vector<std::string> windows,
                   std::vector<std::string> webviews = {}) {
  CommandGrant made;
  for (const auto& w : windows) made.window_patterns.push_back(compile_label_glob(w).value());
  for (const auto& v : webviews) made.webview_patterns.push_back(compile_label_glob(v).value());
  made.origin = std::move(origin);
  return made;
}

RemoteOrigin pattern(std::string_view text) { return compile_url_pattern(text).value(); }

// The denying grant's window pattern "nowhere" never matches "main", yet the caller from
// evil.example is refused. A denial therefore applies by origin, whatever the window. The local
// caller and good.example stay admitted through the allow grants.
TEST(CommandAuthorityTest, ADenyingGrantRefusesByOriginAlone) {
  ResolvedAccessTable table;
  CommandGrantList allowed;
  allowed.push_back(grant(LocalOrigin{}, {"main"}));
  allowed.push_back(grant(pattern("https://*.example"), {"main"}));
  (void)insert_command_grants(table.allowed_commands, "plugin:a|x", std::move(allowed));
  CommandGrantList denying;
  denying.push_back(grant(pattern("https://evil.example"), {"nowhere"}));
  (void)insert_command_grants(table.denied_commands, "plugin:a|x", std::move(denying));
  const CommandAuthority authority = build_command_authority({}, std::move(table));

  EXPECT_TRUE(resolve_command_access(authority, "plugin:a|x", "main", "", CallerOrigin::local()));
  EXPECT_TRUE(resolve_command_access(authority, "plugin:a|x", "main", "", remote("https://good.example")));
  EXPECT_FALSE(resolve_command_access(authority, "plugin:a|x", "main", "", remote("https://evil.example")));
}

// A grant admits when the window matches "main" or the webview matches "panel-*". "other" with
// "sidebar" matches neither pattern.
TEST(CommandAuthorityTest, AWebviewPatternAdmitsInAnyWindow) {
  ResolvedAccessTable table;
  CommandGrantList grants;
  grants.push_back(grant(LocalOrigin{}, {"main"}, {"panel-*"}));
  (void)insert_command_grants(table.allowed_commands, "plugin:a|x", std::move(grants));
  const CommandAuthority authority = build_command_authority({}, std::move(table));
  const CallerOrigin local = CallerOrigin::local();
  EXPECT_TRUE(resolve_command_access(authority, "plugin:a|x", "other", "panel-1", local));
  EXPECT_TRUE(resolve_command_access(authority, "plugin:a|x", "main", "sidebar", local));
  EXPECT_FALSE(resolve_command_access(authority, "plugin:a|x", "other", "sidebar", local));
}

// Both inputs are moved into the authority and kept whole. It holds all 13 product manifests even
// though the table allows only one command.
TEST(CommandAuthorityTest, BuildTakesBothInputsWhole) {
  ManifestMap manifests = quillmoor::build_manifest_map();
  ResolvedAccessTable table;
  (void)table.command_scopes.emplace(7, ResolvedScope{});
  (void)table.command_scopes.emplace(9, ResolvedScope{});
  CommandGrantList grants;
  grants.push_back(grant(LocalOrigin{}, {"main"}));
  (void)insert_command_grants(table.allowed_commands, "plugin:a|x", std::move(grants));

  const CommandAuthority authority = build_command_authority(std::move(manifests), std::move(table));
  EXPECT_EQ(authority.manifest_map().size(), 13u);
  EXPECT_EQ(authority.allowed_commands().size(), 1u);
  EXPECT_EQ(authority.scope_store().command_scopes.size(), 2u);
  // One empty cache per command scope.
  ASSERT_EQ(authority.scope_store().command_caches.size(), 2u);
  // The caches are keyed by scope id, and the first one is keyed 7.
  EXPECT_EQ(authority.scope_store().command_caches.begin()->first, 7u);
}

// The product's manifests and a default-constructed authority both lack an app manifest.
TEST(CommandAuthorityTest, AnAppManifestIsFoundByItsReservedName) {
  EXPECT_FALSE(has_app_manifest(product_authority()));
  EXPECT_FALSE(has_app_manifest(CommandAuthority()));
  ManifestMap manifests;
  (void)manifests.insert("__app-acl__ ", PermissionManifest{});
  (void)manifests.insert("__APP-ACL__", PermissionManifest{});
  // manifests is passed by copy here, so it can still be extended and moved below.
  EXPECT_FALSE(has_app_manifest(build_command_authority(manifests, {})));
  (void)manifests.insert("__app-acl__", PermissionManifest{});
  EXPECT_TRUE(has_app_manifest(build_command_authority(std::move(manifests), {})));
}

// A default-constructed authority holds no grants, so even a local caller in "main" is refused.
TEST(CommandAuthorityTest, AnEmptyAuthorityAdmitsNothing) {
  const CommandAuthority empty;
  EXPECT_FALSE(resolve_command_access(empty, "plugin:window|title", "main", "main", CallerOrigin::local()));
}

}  // namespace
}  // namespace trellis::acl
