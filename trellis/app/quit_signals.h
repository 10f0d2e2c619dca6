#pragma once
// The system's quit requests (SIGTERM, SIGINT, SIGHUP) turned into a quit
// of the event loop: the handler only sets a flag and wakes the loop, both
// async-signal-safe; the loop reads the flag when it wakes.

#include "trellis/backend/backend.h"

namespace trellis::app {

// Installs the handlers once per process; later calls change the backend
// that is woken. Null stops the waking. On return no handler wakes the
// backend replaced, which may then go.
void route_quit_signals_to(backend::Backend* backend);
// True once after each signal.
bool take_quit_signal();

}  // namespace trellis::app
