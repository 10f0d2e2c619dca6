#pragma once
// Turns a window's reported changes into window events: a report that
// repeats what the listeners already know raises nothing. One per window,
// seeded with what the window reported of itself when it was made. Loop
// thread.

#include <optional>

#include "trellis/app/loop_events.h"
#include "trellis/backend/backend.h"

namespace trellis::app {

class WindowChangeFilter {
 public:
  WindowChangeFilter() = default;  // knows nothing: every first report passes
  WindowChangeFilter(const backend::WindowFacts& facts, bool focused);

  // The event for `change`, or none when nothing changed.
  std::optional<WindowEvent> admit(const backend::WindowChange& change);

 private:
  std::optional<backend::PhysicalSize> size_;
  std::optional<backend::PhysicalPosition> position_;
  std::optional<bool> focused_;
  std::optional<double> scale_factor_;
  std::optional<Theme> theme_;
};

}  // namespace trellis::app
