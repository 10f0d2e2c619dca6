#pragma once
// The core's side of the backend (BackendHost): each callback runs guarded,
// on the loop thread. The ready step creates the configured windows and runs
// the setup step; the others hand the backend's reports to the windows'
// listeners, the tray's event making, the page-call handling and the
// plug-ins.

#include <memory>

#include "trellis/backend/backend.h"

namespace trellis::app {

struct AppState;

std::unique_ptr<backend::BackendHost> make_loop_driver(std::shared_ptr<AppState> state);

}  // namespace trellis::app
