/*
 * Tests resolve_capability against a small fixture of manifests and against the compiled-in ones.
 * The fixture holds nested default sets, a plug-in reached twice, deny entries, members that name
 * nothing, a set cycle and a scoped permission, so a single granted identifier can trigger each
 * error kind. The tests check the keys expanded into the allowed and denied maps, and the kind,
 * subject and debug text of each error. They also check the compiler errors for bad window globs
 * and URL patterns, and the per-key grant lists. Finally, they check that repeating the resolution
 * or reversing the core set's members leaves the table unchanged.
 */
#include "trellis/acl/capability_resolution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "context/manifests.h"
#include "trellis/url/url.h"

namespace trellis::acl {
namespace {

// A few small manifests in the shape of the real ones.
PermissionManifest plugin_manifest(std::vector<std::string_view> commands,
                                   std::vector<std::string> default_members) {
  // The tests rely on add_command_permissions giving each command an allow- and a deny-
  // permission, with _ written as - in the id. For example, the command two_words gives
  // allow-two-words and deny-two-words.
  PermissionManifest manifest;
  manifest.default_set = PermissionSetDefinition{"default", "Default permissions for the plugin.",
                                                 std::move(default_members)};
  add_command_permissions(manifest, commands);
  return manifest;
}

ManifestMap fixture_manifests() {
  ManifestMap map;
  PermissionManifest core;
  // The core manifest has no commands of its own. Its default set only names the alpha and beta
  // default sets, which gives a two-level expansion.
  core.default_set = PermissionSetDefinition{"default", "core", {"core:alpha:default", "core:beta:default"}};
  (void)map.insert("core", std::move(core));

  // Alpha also holds a mixed set, which allows one command and denies the other.
  PermissionManifest alpha = plugin_manifest({"one", "two_words"}, {"allow-one", "allow-two-words"});
  (void)alpha.permission_sets.insert(
      "mixed", PermissionSetDefinition{"mixed", "", {"allow-one", "deny-two-words"}});
  (void)map.insert("core:alpha", std::move(alpha));
  // Reaches alpha's commands a second time.
  (void)map.insert("core:beta", plugin_manifest({"three"}, {"allow-three", "core:alpha:default"}));
  (void)map.insert("gamma", plugin_manifest({"four"}, {"allow-four"}));

  (void)map.insert("broken", plugin_manifest({"five"}, {"allow-five", "core:alpha:absent"}));
  (void)map.insert("stray", plugin_manifest({"six"}, {"allow-nothing"}));
  (void)map.insert("bare", PermissionManifest{});

  // loop's default set includes inner, and inner names loop:default again. Expanding loop:default
  // therefore comes back to itself.
  PermissionManifest loop = plugin_manifest({"seven"}, {"allow-seven", "inner"});
  (void)loop.permission_sets.insert("inner", PermissionSetDefinition{"inner", "", {"loop:default"}});
  (void)map.insert("loop", std::move(loop));

  // scoped attaches a scope to allow-eight, so resolving scoped:default gives a ScopedPermission
  // error.
  PermissionManifest scoped = plugin_manifest({"eight"}, {"allow-eight"});
  // find returns a pointer to the stored permission, so the scope is set in place inside the
  // manifest.
  scoped.permissions.find("allow-eight")->scope_allow =
      std::vector<std::string>{R"({"path":"$HOME/*"})"};
  (void)map.insert("scoped", std::move(scoped));
  return map;
}

// Builds a capability for window "main" with local access allowed, granting exactly the
// identifiers given.
CapabilityDefinition local_capability(std::vector<std::string> granted) {
  CapabilityDefinition capability;
  capability.capability_id = "fixture";
  capability.window_patterns = {"main"};
  capability.local_allowed = true;
  capability.granted_permissions = std::move(granted);
  return capability;
}

// Collects the keys in map iteration order, which is the order the expected lists are written in.
std::vector<std::string> keys_of(const CommandGrantMap& commands) {
  std::vector<std::string> keys;
  for (const auto& [key, ignored] : commands) keys.push_back(key);
  return keys;
}

// Each row gives the granted identifiers and the keys expected in the allowed and denied maps.
struct ExpansionCase {
  std::vector<std::string> granted;
  std::vector<std::string> allowed;
  std::vector<std::string> denied;
};

TEST(CapabilityResolutionTest, ExpandsGrantedIdentifiersIntoCommandKeys) {
  const ManifestMap manifests = fixture_manifests();
  // Keys drop a leading core: and turn - back into _. For example, core:alpha:allow-two-words
  // becomes plugin:alpha|two_words. Granting the same identifier twice still yields one key. A
  // deny grant lands in the denied map next to an allow from another plug-in. An empty grant list
  // gives empty maps.
  const ExpansionCase cases[] = {
      // Through the core set into two plug-ins' sets; alpha's commands are
      // reached twice and keyed once.
      {{"core:default"}, {"plugin:alpha|one", "plugin:alpha|two_words", "plugin:beta|three"}, {}},
      // A manifest outside "core:" keeps its whole name.
      {{"gamma:default"}, {"plugin:gamma|four"}, {}},
      {{"core:alpha:allow-two-words", "core:alpha:allow-two-words"}, {"plugin:alpha|two_words"}, {}},
      {{"core:alpha:mixed"}, {"plugin:alpha|one"}, {"plugin:alpha|two_words"}},
      {{"core:alpha:deny-one", "gamma:default"}, {"plugin:gamma|four"}, {"plugin:alpha|one"}},
      {{}, {}, {}},
  };
  for (const ExpansionCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.granted));
    // A fresh capability is built for each row, so no row depends on the one before it.
    auto table = resolve_capability(local_capability(c.granted), manifests);
    ASSERT_TRUE(table) << debug_form(table.error());
    EXPECT_EQ(keys_of(table.value().allowed_commands), c.allowed);
    EXPECT_EQ(keys_of(table.value().denied_commands), c.denied);
    EXPECT_TRUE(table.value().command_scopes.empty());
    EXPECT_TRUE(table.value().global_scopes.empty());
  }
}

// kind and subject are read from the error. debug is its debug_form text, shaped as
// Kind("subject").
struct ErrorCase {
  std::vector<std::string> granted;
  CapabilityError::Kind kind;
  std::string subject;
  std::string debug;
};

TEST(CapabilityResolutionTest, AnIdentifierThatNamesNothingGivesNoTable) {
  using Kind = CapabilityError::Kind;
  const ManifestMap manifests = fixture_manifests();
  // The subject is the identifier that failed, which may be a set member rather than the granted
  // identifier. A bare member is qualified with its own manifest name, so stray's allow-nothing is
  // reported as stray:allow-nothing. Matching is case-sensitive, so Core:default fails. An empty
  // name after the colon is an unknown permission, and an identifier with no manifest prefix is
  // unqualified.
  const ErrorCase cases[] = {
      {{"core:missing:default"}, Kind::kUnknownManifest, "core:missing:default",
       R"(UnknownManifest("core:missing:default"))"},
      {{"Core:default"}, Kind::kUnknownManifest, "Core:default", R"(UnknownManifest("Core:default"))"},
      {{"core:alpha:allow-nothing"}, Kind::kUnknownPermission, "core:alpha:allow-nothing",
       R"(UnknownPermission("core:alpha:allow-nothing"))"},
      {{"core:alpha:"}, Kind::kUnknownPermission, "core:alpha:", R"(UnknownPermission("core:alpha:"))"},
      // A manifest without a default set, and one whose set is only in
      // `permission_sets` under another name.
      {{"bare:default"}, Kind::kUnknownPermission, "bare:default", R"(UnknownPermission("bare:default"))"},
      {{"allow-one"}, Kind::kUnqualifiedIdentifier, "allow-one", R"(UnqualifiedIdentifier("allow-one"))"},
      // Members that name nothing, in another manifest and in their own.
      {{"broken:default"}, Kind::kUnknownPermission, "core:alpha:absent",
       R"(UnknownPermission("core:alpha:absent"))"},
      {{"stray:default"}, Kind::kUnknownPermission, "stray:allow-nothing",
       R"(UnknownPermission("stray:allow-nothing"))"},
      // A good identifier before a bad one does not produce a partial table.
      {{"gamma:default", "gamma:allow-five"}, Kind::kUnknownPermission, "gamma:allow-five",
       R"(UnknownPermission("gamma:allow-five"))"},
      {{"loop:default"}, Kind::kPermissionSetCycle, "loop:default", R"(PermissionSetCycle("loop:default"))"},
      {{"scoped:default"}, Kind::kScopedPermission, "scoped:allow-eight",
       R"(ScopedPermission("scoped:allow-eight"))"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.granted));
    auto table = resolve_capability(local_capability(c.granted), manifests);
    // ASSERT ends the row before error() could be read on a successful result.
    ASSERT_FALSE(table);
    EXPECT_EQ(table.error().kind, c.kind);
    EXPECT_EQ(table.error().subject, c.subject);
    EXPECT_EQ(debug_form(table.error()), c.debug);
  }
}

// A failing glob or URL pattern arrives as the compiler's own error inside compile_error, and the
// capability error's debug form is that same text.
TEST(CapabilityResolutionTest, ARejectedPatternShowsTheCompilersOwnError) {
  const ManifestMap manifests = fixture_manifests();

  CapabilityDefinition bad_glob = local_capability({"gamma:default"});
  // The first glob is valid. The unbalanced bracket in the second one fails, and that glob becomes
  // the subject.
  bad_glob.window_patterns = {"main", "[main"};
  auto glob_failure = resolve_capability(bad_glob, manifests);
  ASSERT_FALSE(glob_failure);
  EXPECT_EQ(glob_failure.error().kind, CapabilityError::Kind::kInvalidLabelGlob);
  EXPECT_EQ(glob_failure.error().subject, "[main");
  const auto* glob_error = std::get_if<LabelGlobError>(&glob_failure.error().compile_error);
  ASSERT_NE(glob_error, nullptr);
  EXPECT_EQ(debug_form(glob_failure.error()), debug_form(*glob_error));

  CapabilityDefinition bad_pattern = local_capability({"gamma:default"});
  // A path with no scheme fails with kNoScheme, and the valid entry before it does not hide the
  // failure.
  bad_pattern.remote_url_patterns = {"https://example.com", "/api/*"};
  auto pattern_failure = resolve_capability(bad_pattern, manifests);
  ASSERT_FALSE(pattern_failure);
  EXPECT_EQ(pattern_failure.error().kind, CapabilityError::Kind::kInvalidUrlPattern);
  EXPECT_EQ(pattern_failure.error().subject, "/api/*");
  const auto* pattern_error = std::get_if<RemotePatternError>(&pattern_failure.error().compile_error);
  ASSERT_NE(pattern_error, nullptr);
  EXPECT_EQ(pattern_error->kind, RemotePatternError::Kind::kNoScheme);
  EXPECT_EQ(debug_form(pattern_failure.error()), debug_form(*pattern_error));

  // With no key to grant, nothing is compiled and nothing fails.
  CapabilityDefinition nothing_granted = bad_pattern;
  // This copy of bad_pattern keeps the invalid remote pattern and only loses its grants.
  nothing_granted.granted_permissions.clear();
  EXPECT_TRUE(resolve_capability(nothing_granted, manifests));
}

// With one webview pattern and two remote patterns, each of the three keys from core:default gets
// 1 local + 2 remote = 3 grants.
TEST(CapabilityResolutionTest, EveryKeyGetsItsOwnGrantsInOriginOrder) {
  CapabilityDefinition capability = local_capability({"core:default"});
  capability.webview_patterns = {"panel-*"};
  capability.remote_url_patterns = {"https://one.example", "https://two.example/api/*"};
  auto resolved = resolve_capability(capability, fixture_manifests());
  ASSERT_TRUE(resolved) << debug_form(resolved.error());
  const ResolvedAccessTable& table = resolved.value();
  ASSERT_EQ(table.allowed_commands.size(), 3u);

  // Collects the address of every compiled pattern across all keys, to check afterwards for
  // duplicates.
  std::vector<const url::UrlPattern*> seen_patterns;
  for (const auto& [key, grants] : table.allowed_commands) {
    SCOPED_TRACE(key);
    ASSERT_EQ(grants.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<LocalOrigin>(grants[0].origin));
    const std::string expected_texts[] = {"https://one.example", "https://two.example/api/*"};
    for (std::size_t i = 0; i < 2; ++i) {
      const auto* remote = std::get_if<RemoteOrigin>(&grants[i + 1].origin);
      ASSERT_NE(remote, nullptr);
      EXPECT_EQ(remote->pattern_text, expected_texts[i]);
      ASSERT_NE(remote->compiled_pattern, nullptr);
      // Compiled for this grant alone.
      EXPECT_EQ(remote->compiled_pattern.use_count(), 1);
      seen_patterns.push_back(remote->compiled_pattern.get());
    }
    for (const CommandGrant& grant : grants) {
      EXPECT_FALSE(grant.scope_ref.has_value());
      ASSERT_EQ(grant.window_patterns.size(), 1u);
      EXPECT_EQ(grant.window_patterns[0].pattern_text(), "main");
      ASSERT_EQ(grant.webview_patterns.size(), 1u);
      // panel-2 matches panel-*, which shows that the webview glob is compiled and carried on
      // every grant.
      EXPECT_TRUE(grant.webview_patterns[0].matches("panel-2"));
    }
  }
  // After sorting, adjacent_find returns end only when all 3 keys × 2 remotes = 6 addresses are
  // distinct.
  std::sort(seen_patterns.begin(), seen_patterns.end());
  EXPECT_EQ(std::adjacent_find(seen_patterns.begin(), seen_patterns.end()), seen_patterns.end());
}

// Two runs over the same map must give equal tables. Reversing the member order of the core
// default set must also give the same table.
TEST(CapabilityResolutionTest, TheCoreSetsOrderDoesNotChangeTheTable) {
  CapabilityDefinition capability = local_capability({"core:default"});
  capability.remote_url_patterns = {"https://*.example"};
  const ManifestMap manifests = quillmoor::build_manifest_map();
  auto first = resolve_capability(capability, manifests);
  auto second = resolve_capability(capability, manifests);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(first.value(), second.value());

  ManifestMap reordered = quillmoor::build_manifest_map();
  // default_set is an optional that is dereferenced without a check, so the real core manifest
  // must have a default set.
  auto& members = reordered.find("core")->default_set->member_ids;
  std::reverse(members.begin(), members.end());
  auto third = resolve_capability(capability, reordered);
  ASSERT_TRUE(third);
  EXPECT_EQ(first.value(), third.value());
  // Over the real manifests, core:default reaches the same 83 keys that the access table holds.
  EXPECT_EQ(first.value().allowed_commands.size(), 83u);
}

}  // namespace
}  // namespace trellis::acl
