#pragma once
// One page call of an application command, as the command table receives
// and owns it.

#include <optional>
#include <string>
#include <variant>

#include "trellis/acl/resolved_access_table.h"
#include "trellis/app/command_reply.h"
#include "trellis/backend/backend.h"

namespace trellis::app {

struct CommandMessage {
  std::string command_name;  // exactly as the page sent it
  std::variant<backend::PageCallMessage::Json, backend::PageCallMessage::Raw> arguments;
  std::string window_label;
  std::string webview_label;
};

struct CommandRequest {
  CommandMessage message;
  Responder responder;
  // The grants found for the call; absent for application commands.
  std::optional<acl::CommandGrantList> resolved_grants;
};

}  // namespace trellis::app
