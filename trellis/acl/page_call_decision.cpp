/*
 * Decides whether a page's command call is admitted. The request URL is classified as local or
 * remote against the application's page rules. Under the authority lock, the grants the caller
 * holds are looked up and the code checks for an application manifest. The command text is then
 * split into a plug-in or application target, and a gated call with no grants is refused with the
 * page's error message.
 */
#include "trellis/acl/page_call_decision.h"

#include <algorithm>
#include <utility>

namespace trellis::acl {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// The host under which the backend serves registered protocols' pages.
constexpr std::string_view kProtocolHostDomain = "localhost";

// The port is not compared here. The base-address test in classify_caller adds it; the
// app-page-origin test admits any port.
bool same_scheme_and_host(const url::Url& a, const url::Url& b) {
  return a.scheme() == b.scheme() && a.has_host() && b.has_host() && a.hostname() == b.hostname();
}

// "<protocol>.localhost" for a protocol the application registered. Only the
// loopback domain counts: under the http form of app_page_origin any site
// whose first label happened to be a protocol's name would pass otherwise.
bool is_registered_protocol_page(const url::Url& request_url, const LocalPageRules& rules) {
  if (request_url.scheme() != rules.app_page_origin.scheme() || !request_url.has_host()) {
    return false;
  }
  std::string_view host = request_url.hostname();
  auto dot = host.find('.');
  // The text after the first dot must be exactly "localhost". So "files.localhost" gives protocol
  // "files", while "a.b.localhost" and "files.localhost.example" are both rejected.
  if (dot == std::string_view::npos || host.substr(dot + 1) != kProtocolHostDomain) return false;
  std::string_view protocol = host.substr(0, dot);
  return std::find(rules.registered_protocols.begin(), rules.registered_protocols.end(),
                   protocol) != rules.registered_protocols.end();
}

}  // namespace

CallerOrigin classify_caller(const url::Url& request_url, const LocalPageRules& rules) {
  // The three tests, in order: the app page origin by scheme and host; the base address by scheme,
  // host and port; and a registered protocol's page. Any one of them makes the caller local.
  if (same_scheme_and_host(request_url, rules.app_page_origin) ||
      (same_scheme_and_host(request_url, rules.base_address) &&
       request_url.port() == rules.base_address.port()) ||
      is_registered_protocol_page(request_url, rules)) {
    return CallerOrigin::local();
  }
  return CallerOrigin::remote(request_url);
}

CommandTarget split_command_text(std::string_view text) {
  // The prefix match is case-sensitive, so "Plugin:fs|read" is an application command.
  if (!text.starts_with(kPluginPrefix)) return AppCommand{std::string(text)};
  std::string_view rest = text.substr(kPluginPrefix.size());
  auto bar = rest.find('|');
  // For "plugin:fs", the whole rest becomes the plug-in name and the command stays empty.
  if (bar == std::string_view::npos) return PluginCommand{std::string(rest), {}};
  std::string_view command = rest.substr(bar + 1);
  // For "plugin:fs|read|x", the command is "read". When there is no second "|", find returns npos,
  // and the substring keeps the whole rest.
  command = command.substr(0, command.find('|'));
  return PluginCommand{std::string(rest.substr(0, bar)), std::string(command)};
}

Result<AdmittedPageCall, RefusedPageCall> decide_page_call(std::mutex& authority_lock,
                                                           const CommandAuthority& authority,
                                                           const LocalPageRules& rules,
                                                           const url::Url& request_url,
                                                           const PageCall& call) {
  // Classification reads only the URL and the rules, so it runs before the lock is taken.
  CallerOrigin caller = classify_caller(request_url, rules);

  std::optional<CommandGrantList> grants;
  bool app_commands_gated = false;
  {
    // The lock covers only the two authority questions; splitting the text and building the
    // message happen after it is released.
    std::lock_guard<std::mutex> hold(authority_lock);
    grants = resolve_command_access(authority, call.command, call.window_label,
                                    call.webview_label, caller);
    app_commands_gated = has_app_manifest(authority);
  }

  CommandTarget target = split_command_text(call.command);
  bool gated = std::holds_alternative<PluginCommand>(target) || app_commands_gated;
  // The channel fetch is exempt only by its exact full text. An ungated application command passes
  // even when no grant covers it.
  if (gated && call.command != kChannelFetchCommand && !grants) {
    std::string message;
    // "Command " and " not allowed by ACL" together add 27 characters.
    message.reserve(call.command.size() + 27);
    message += "Command ";
    message += call.command;
    message += " not allowed by ACL";
    return Err(RefusedPageCall{std::move(message)});
  }
  return AdmittedPageCall{std::move(target), std::move(grants)};
}

}  // namespace trellis::acl
