/*
 * Gives command grants their equality and wraps the map insert and grant release that the table
 * builder relies on.
 */
#include "trellis/acl/resolved_access_table.h"

#include <algorithm>
#include <utility>

namespace trellis::acl {
namespace {

// The lists must have the same length and equal pattern texts position by position, so reordered
// globs make grants unequal.
bool same_patterns(const std::vector<LabelGlob>& a, const std::vector<LabelGlob>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const LabelGlob& x, const LabelGlob& y) {
                      return x.pattern_text() == y.pattern_text();
                    });
}

}  // namespace

bool operator==(const CommandGrant& a, const CommandGrant& b) {
  // The compiled URL pattern is not compared; RemoteOrigin's equality looks at its text alone.
  return a.scope_ref == b.scope_ref && same_patterns(a.window_patterns, b.window_patterns) &&
         same_patterns(a.webview_patterns, b.webview_patterns) && a.origin == b.origin;
}

std::optional<CommandGrantList> insert_command_grants(CommandGrantMap& commands,
                                                      std::string command_key,
                                                      CommandGrantList grants) {
  return commands.insert(std::move(command_key), std::move(grants));
}

void release_command_grant(CommandGrant&& grant) {
  // The grant is moved into a local that is destroyed on return, ending its hold on everything it
  // owned.
  CommandGrant released = std::move(grant);
}

}  // namespace trellis::acl
