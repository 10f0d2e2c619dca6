#include "trellis/acl/resolved_access_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "trellis/acl/remote_url_pattern.h"

namespace trellis::acl {
namespace {

CommandGrantList remote_grants(std::string_view pattern_text) {
  CommandGrant grant;
  grant.window_patterns.push_back(compile_label_glob("main").value());
  grant.origin = compile_url_pattern(pattern_text).value();
  CommandGrantList grants;
  grants.push_back(std::move(grant));
  return grants;
}

std::weak_ptr<const url::UrlPattern> watch(const CommandGrantList& grants) {
  return std::get<RemoteOrigin>(grants.front().origin).compiled_pattern;
}

TEST(ResolvedAccessTableTest, InsertingAPresentKeyGivesTheEarlierListBack) {
  CommandGrantMap commands;
  CommandGrantList first = remote_grants("https://one.example");
  auto first_pattern = watch(first);
  EXPECT_FALSE(insert_command_grants(commands, "plugin:window|title", std::move(first)).has_value());

  auto replaced = insert_command_grants(commands, "plugin:window|title", remote_grants("https://two.example"));
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(std::get<RemoteOrigin>(replaced->front().origin).pattern_text, "https://one.example");
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(std::get<RemoteOrigin>(commands.find("plugin:window|title")->front().origin).pattern_text,
            "https://two.example");

  // Releasing the returned grants lets go of the last hold on their pattern.
  for (CommandGrant& grant : *replaced) release_command_grant(std::move(grant));
  EXPECT_TRUE(first_pattern.expired());
}

TEST(ResolvedAccessTableTest, ReleasingACopyKeepsThePatternForTheOtherHolder) {
  CommandGrantList stored = remote_grants("https://one.example");
  auto pattern = watch(stored);
  CommandGrant copy = stored.front();
  EXPECT_EQ(pattern.use_count(), 2);
  release_command_grant(std::move(copy));
  EXPECT_EQ(pattern.use_count(), 1);
  stored.clear();
  EXPECT_TRUE(pattern.expired());
}

}  // namespace
}  // namespace trellis::acl
