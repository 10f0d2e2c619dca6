#include "trellis/backend/backend.h"

#include "trellis/base/debug_form.h"

namespace trellis::backend {

std::string debug_form(const BackendError& error) {
  return wrapped_debug_form("BackendError", trellis::debug_form(error.message));
}

}  // namespace trellis::backend
