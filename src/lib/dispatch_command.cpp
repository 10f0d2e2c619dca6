/*
 * Answers only calls named kCustomCommandName: it prints one line and resolves the responder with
 * the JSON text null. Any other name returns false without an answer.
 */
#include "src/lib/dispatch_command.h"

#include <utility>

#include "trellis/base/print.h"

namespace quillmoor {

bool dispatch_command(trellis::app::CommandRequest request) {
  if (request.message.command_name != kCustomCommandName) return false;
  trellis::print_line(kCustomCommandLine);
  trellis::app::resolve_command(std::move(request.responder), "null");
  return true;
}

}  // namespace quillmoor
