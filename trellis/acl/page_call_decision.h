#pragma once
// Whether a page's command call may run: the caller's classification, the
// authority's answer under its lock, the split of the command text and the
// gate. Checking the call's invoke key comes before this; running the
// admitted command comes after it.
//
//   auto decision = decide_page_call(lock, authority, rules, request_url,
//                                    {"plugin:window|title", "main", "main"});
//   if (!decision) reject(decision.error().message);
//   else run(decision.value().target, std::move(decision.value().grants));

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "trellis/acl/caller_origin.h"
#include "trellis/acl/command_authority.h"
#include "trellis/acl/resolved_access_table.h"
#include "trellis/base/result.h"
#include "trellis/url/url.h"

namespace trellis::acl {

// The channel plug-in's data fetch passes the gate without a grant: a page
// fetches only what it opened itself.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__TRELLIS_CHANNEL__|fetch";

// What marks a request as coming from one of the application's own pages.
struct LocalPageRules {
  url::Url app_page_origin;  // where the backend serves the application's pages
  url::Url base_address;     // the front end's address when it has one, else app_page_origin
  // Protocols the application registered; the backend serves protocol P's
  // pages under the scheme of app_page_origin at host P + ".localhost".
  std::vector<std::string> registered_protocols;
};

// Local when the request's URL has the scheme and host of app_page_origin,
// or the scheme, host and port of the base address, or is a registered
// protocol's page; otherwise remote with the request's URL.
CallerOrigin classify_caller(const url::Url& request_url, const LocalPageRules& rules);

// "plugin:<plug-in>|<command>": the command runs in that plug-in.
struct PluginCommand {
  std::string plugin;
  std::string command;  // empty when the text has no "|"
  friend bool operator==(const PluginCommand&, const PluginCommand&) = default;
};
// Any other text: a command of the application's own command table.
struct AppCommand {
  std::string name;
  friend bool operator==(const AppCommand&, const AppCommand&) = default;
};
using CommandTarget = std::variant<PluginCommand, AppCommand>;

// A text that begins with "plugin:" (exactly) names a plug-in up to the first
// "|" and a command after it, up to a second "|" if there is one.
CommandTarget split_command_text(std::string_view text);

struct PageCall {
  std::string_view command;  // exactly as the page sent it
  std::string_view window_label;
  std::string_view webview_label;
};

struct AdmittedPageCall {
  CommandTarget target;
  // The grants the caller holds, for the command's scope references; absent
  // for an ungated call that no grant covers (an application command).
  std::optional<CommandGrantList> grants;
};

struct RefusedPageCall {
  std::string message;  // "Command <text> not allowed by ACL", the page's error value
  friend bool operator==(const RefusedPageCall&, const RefusedPageCall&) = default;
};

// Decides one call. Takes `authority_lock` only around the authority's two
// questions.
Result<AdmittedPageCall, RefusedPageCall> decide_page_call(std::mutex& authority_lock,
                                                           const CommandAuthority& authority,
                                                           const LocalPageRules& rules,
                                                           const url::Url& request_url,
                                                           const PageCall& call);

}  // namespace trellis::acl
