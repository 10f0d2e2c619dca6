#include "trellis/backend/backend.h"

#include "trellis/base/debug_form.h"

namespace trellis::backend {

std::string debug_form(const BackendError& error) {
  return wrapped_debug_form("BackendError", trellis::debug_form(error.message));
}

// An executable that links no backend yet reaches the assembly through the
// core (a test of another module, a tool) gets this error instead of an
// unresolved symbol; a linked backend's own definition takes its place.
std::vector<std::string_view> accelerator_parts(std::string_view accelerator) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  for (;;) {
    const std::size_t plus = accelerator.find('+', at);
    if (plus == at && plus + 1 == accelerator.size() && !parts.empty()) {
      parts.push_back("+");
      break;
    }
    parts.push_back(accelerator.substr(at, plus == std::string_view::npos ? std::string_view::npos : plus - at));
    if (plus == std::string_view::npos) break;
    at = plus + 1;
  }
  return parts;
}

[[gnu::weak]] Result<std::unique_ptr<Backend>, BackendError> make_backend() {
  return Err(BackendError{"this program was linked without a backend"});
}

}  // namespace trellis::backend
