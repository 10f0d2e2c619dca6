#pragma once
// The resolved access table: for every granted command key
// ("plugin:<plug-in>|<command>"), the grants that say from which origin and
// in which windows and web views a page may call the command.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "trellis/acl/ordered_map.h"
#include "trellis/base/label_glob.h"

namespace trellis::url {
class UrlPattern;
}

namespace trellis::acl {

// The caller is a page of the application's own origin.
struct LocalOrigin {
  friend bool operator==(const LocalOrigin&, const LocalOrigin&) = default;
};

// The caller's address matches `compiled_pattern`.
struct RemoteOrigin {
  std::string pattern_text;  // as written in the capability, never normalised
  // One compile per grant; the copies of a grant that the authority hands out
  // share it, possibly on other threads, hence the atomically counted holder.
  std::shared_ptr<const url::UrlPattern> compiled_pattern;

  // Patterns compiled from equal texts are equal.
  friend bool operator==(const RemoteOrigin& a, const RemoteOrigin& b) {
    return a.pattern_text == b.pattern_text;
  }
};

using InvocationOrigin = std::variant<LocalOrigin, RemoteOrigin>;

struct CommandGrant {
  std::optional<std::uint64_t> scope_ref;  // key into command_scopes
  std::vector<LabelGlob> window_patterns;
  std::vector<LabelGlob> webview_patterns;
  InvocationOrigin origin;

  // Globs compare by their pattern texts, origins as above.
  friend bool operator==(const CommandGrant& a, const CommandGrant& b);
};

using CommandGrantList = std::vector<CommandGrant>;
using CommandGrantMap = OrderedMap<CommandGrantList>;

// The scope a grant hands to its command. No permission of this system
// carries scope entries, so a resolved scope holds nothing yet.
struct ResolvedScope {
  friend bool operator==(const ResolvedScope&, const ResolvedScope&) = default;
};

struct ResolvedAccessTable {
  CommandGrantMap allowed_commands;
  CommandGrantMap denied_commands;  // grants that refuse
  std::map<std::uint64_t, ResolvedScope> command_scopes;
  OrderedMap<ResolvedScope> global_scopes;  // by plug-in name

  friend bool operator==(const ResolvedAccessTable&, const ResolvedAccessTable&) = default;
};

// Stores `grants` under `command_key` and gives back the list stored there
// before, if any; the stored key text stays.
std::optional<CommandGrantList> insert_command_grants(CommandGrantMap& commands,
                                                      std::string command_key,
                                                      CommandGrantList grants);

// Releases a grant: its label globs, and for a remote origin its pattern text
// and its hold on the compiled pattern (the last holder frees the pattern).
void release_command_grant(CommandGrant&& grant);

}  // namespace trellis::acl
