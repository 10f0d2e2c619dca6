#pragma once
// A plug-in: a named part of the application with its own settings, a
// one-time set-up, an optional script for every page, and the page calls
// that the access gate admitted for it.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "trellis/acl/resolved_access_table.h"
#include "trellis/app/command_reply.h"
#include "trellis/backend/backend.h"
#include "trellis/base/result.h"

namespace trellis {
class ApplicationHandle;
}

namespace trellis::app {

struct PluginError {
  std::string message;
  friend bool operator==(const PluginError&, const PluginError&) = default;
};
std::string debug_form(const PluginError& error);

// An admitted call of "plugin:<name>|<command>".
struct PluginCall {
  std::string command;  // the part after "|"
  std::variant<backend::PageCallMessage::Json, backend::PageCallMessage::Raw> arguments;
  std::string window_label;
  std::string webview_label;
  std::optional<acl::CommandGrantList> grants;  // absent for the ungated channel fetch
  Responder responder;
};

class Plugin {
 public:
  virtual ~Plugin() = default;

  virtual std::string_view name() const = 0;
  // The script every page of a web view prepared after this plug-in's
  // registration runs; none for most.
  virtual std::optional<std::string_view> page_script() const { return std::nullopt; }
  // Answers one admitted call through its responder, exactly once.
  virtual void handle_call(ApplicationHandle& app, PluginCall call) = 0;
  // The web view committed a new page: drop what its old page registered
  // here. Loop thread.
  virtual void on_page_load(ApplicationHandle& app, std::string_view webview_label) { (void)app, (void)webview_label; }

  // Runs the one-time set-up on the first call only, then `init` with the
  // settings (JSON text, "null" when the configuration has none).
  Result<void, PluginError> initialise(ApplicationHandle& app, std::string_view settings_json);

 protected:
  virtual Result<void, PluginError> set_up(ApplicationHandle& app) = 0;
  virtual Result<void, PluginError> init(ApplicationHandle& app, std::string_view settings_json) = 0;

 private:
  bool set_up_done_ = false;
};

}  // namespace trellis::app
