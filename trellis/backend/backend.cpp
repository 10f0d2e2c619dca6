#include "trellis/backend/backend.h"

#include "trellis/base/debug_form.h"

namespace trellis::backend {

std::string debug_form(const BackendError& error) {
  return wrapped_debug_form("BackendError", trellis::debug_form(error.message));
}

// An executable that links no backend yet reaches the assembly through the
// core (a test of another module, a tool) gets this error instead of an
// unresolved symbol; a linked backend's own definition takes its place.
[[gnu::weak]] Result<std::unique_ptr<Backend>, BackendError> make_backend() {
  return Err(BackendError{"this program was linked without a backend"});
}

}  // namespace trellis::backend
