#include "trellis/app/page_command.h"

#include <utility>
#include <variant>

#include "trellis/app/app_state.h"
#include "trellis/app/invoke_key.h"
#include "trellis/base/loop_thread.h"
#include "trellis/base/print.h"

namespace trellis::app {
namespace {

// The address that stands for a caller whose URL does not parse: remote,
// and admitted by no pattern.
const url::Url& unknown_caller() {
  static const url::Url blank = url::parse_url("about:blank").value();
  return blank;
}

}  // namespace

void handle_page_command(ApplicationHandle& app, backend::PageCallMessage call,
                         std::unique_ptr<backend::ReplySink> reply) {
  assert_on_loop_thread();
  AppState& state = app.state();
  if (!invoke_keys_match(call.invoke_key, state.invoke_key)) {
    // Neither key appears (the presented one may be a near miss of ours),
    // nor anything else the page chose.
    print_error_line("trellis: dropped a page's command call that did not present this run's invoke key");
    return;
  }

  Responder responder{std::make_shared<ReplyCell>(std::move(reply), call.command), call.callback_id,
                      call.error_id};
  if (!state.last_caller || state.last_caller_text != call.caller_url) {
    auto parsed = url::parse_url(call.caller_url);
    if (parsed) {
      state.last_caller = std::move(parsed).value();
      state.last_caller_text = call.caller_url;
    } else {
      state.last_caller.reset();
    }
  }
  const url::Url& caller = state.last_caller ? *state.last_caller : unknown_caller();
  auto decision = acl::decide_page_call(state.authority_lock, state.context.command_authority, state.local_rules,
                                        caller, {call.command, call.window_label, call.webview_label});
  if (!decision) {
    reject_command(std::move(responder), decision.error().message);
    return;
  }

  acl::AdmittedPageCall admitted = std::move(decision).value();
  if (auto* plugin_command = std::get_if<acl::PluginCommand>(&admitted.target)) {
    std::shared_ptr<Plugin> plugin = state.plugins.find(plugin_command->plugin);
    if (!plugin) {
      reject_command(std::move(responder), "Command " + plugin_command->command + " not found");
      return;
    }
    plugin->handle_call(app, PluginCall{std::move(plugin_command->command), std::move(call.arguments),
                                        std::move(call.window_label), std::move(call.webview_label),
                                        std::move(admitted.grants), std::move(responder)});
    return;
  }

  // An application command: the table gets the call, the platform keeps a
  // handle of its own and the name as sent for its refusal.
  Responder own = responder;
  std::string name = call.command;
  bool handled = state.command_table(CommandRequest{
      CommandMessage{std::move(call.command), std::move(call.arguments), std::move(call.window_label),
                     std::move(call.webview_label)},
      std::move(responder), std::move(admitted.grants)});
  if (!handled) reject_command(std::move(own), "Command " + name + " not found");
}

}  // namespace trellis::app
