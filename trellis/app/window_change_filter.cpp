/*
 * Compares each reported change with the last known value of that fact. Each change kind checks
 * and records one optional field, and only a change that differs becomes a WindowEvent. A
 * scale-factor change also records the size it carries, so a later resize to that same size is
 * dropped.
 */
#include "trellis/app/window_change_filter.h"

#include "trellis/app/window_config.h"

namespace trellis::app {
namespace {

// Records `value` and says whether it differs from what was known.
template <class T>
bool changed(std::optional<T>& known, const T& value) {
  // An empty optional never equals a value, so the first report of each kind always passes.
  if (known == value) return false;
  known = value;
  return true;
}

}  // namespace

// Size is seeded from the inner rectangle and position from the outer one, so reports must use the
// same measures to be recognised as repeats.
WindowChangeFilter::WindowChangeFilter(const backend::WindowFacts& facts, bool focused)
    : size_(backend::PhysicalSize{facts.inner.width, facts.inner.height}),
      position_(backend::PhysicalPosition{facts.outer.x, facts.outer.y}),
      focused_(focused),
      scale_factor_(facts.scale_factor),
      theme_(facts.dark_theme ? Theme::kDark : Theme::kLight) {}

std::optional<WindowEvent> WindowChangeFilter::admit(const backend::WindowChange& change) {
  struct Admit {
    WindowChangeFilter& self;
    bool operator()(const WindowResized& e) const { return changed(self.size_, e.size); }
    bool operator()(const WindowMoved& e) const { return changed(self.position_, e.position); }
    bool operator()(const WindowFocusChanged& e) const { return changed(self.focused_, e.focused); }
    bool operator()(const WindowScaleFactorChanged& e) const {
      if (!changed(self.scale_factor_, e.scale_factor)) return false;
      // The event tells of the new size too: a resize to it adds nothing.
      self.size_ = e.size;
      return true;
    }
    bool operator()(const WindowThemeChanged& e) const { return changed(self.theme_, e.theme); }
  };
  // The first visit records the value and decides whether to admit the change. The second builds
  // the event from the same alternative.
  if (!std::visit(Admit{*this}, change)) return std::nullopt;
  return std::visit([](const auto& e) { return WindowEvent(e); }, change);
}

}  // namespace trellis::app
