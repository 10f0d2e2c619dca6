#include "src/lib/context_handover.h"

#include <string>

#include "context/context_location.h"
#include "context/context_thread.h"
#include "trellis/base/panic.h"
#include "trellis/base/print.h"
#include "trellis/base/start_routine.h"
#include "trellis/base/thread.h"

namespace quillmoor {

trellis::app::AppContext obtain_app_context() { return obtain_app_context(&build_context_on_thread); }

trellis::app::AppContext obtain_app_context(trellis::app::AppContext (*body)()) {
  auto handle = trellis::spawn_named_thread(std::string(kContextThreadName), kContextThreadStackSize, body);
  if (!handle) {
    trellis::panic("unable to create thread with 8MiB stack: " + trellis::debug_form(handle.error()),
                   kContextLocation);
  }
  auto outcome = trellis::join_thread(std::move(handle).value());
  if (!outcome) {
    // The construction's own report is already on standard error; what the
    // main thread holds is left to the end of the process.
    trellis::print_error_line(kContextPanicMessage);
    trellis::exit_process(101);
  }
  return std::move(outcome).value();
}

}  // namespace quillmoor
