#pragma once
// One page call from its arrival to its answer: the invoke key, the access
// gate, then the plug-in or the application's command table. Every call
// whose key is valid is answered exactly once; a call with a wrong key gets
// no answer at all.

#include <memory>

#include "trellis/app/application_handle.h"
#include "trellis/backend/backend.h"

namespace trellis::app {

// Loop thread only.
void handle_page_command(ApplicationHandle& app, backend::PageCallMessage call,
                         std::unique_ptr<backend::ReplySink> reply);

}  // namespace trellis::app
