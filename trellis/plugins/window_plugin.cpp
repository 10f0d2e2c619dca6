/*
 * Serves the window plugin's commands: monitor queries built on the backend's monitor list,
 * single-fact window queries built by `fact` from one read of the window facts, live visibility
 * states read straight from the window peer, and the maximize toggle. It also defines
 * target_window and target_window_facts, which other plugins use to find the window a call names,
 * defaulting to the calling window. The plugin carries the window page script.
 */
#include "trellis/plugins/window_plugin.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "trellis/js/page_scripts.h"
#include "trellis/plugins/geometry_json.h"

namespace trellis::plugins {
namespace {

using backend::MonitorInfo;
using backend::PhysicalRect;
using backend::WindowFacts;

// Adds a prefix to the backend's reason so the page can tell a monitor failure from other errors.
Result<std::vector<MonitorInfo>, CommandError> monitors_of(CommandCall& c) {
  auto monitors = app::backend_of(c.app)->monitors();
  if (!monitors) return Err(command_error("the monitors cannot be read: " + monitors.error().message));
  return std::move(monitors).value();
}

// Computed in 64 bits, so neither x + width nor the area can overflow. Example: (0,0,1920,1080)
// and (1800,100,400,300) give left 1800, top 100, right 1920, bottom 400, so 120 × 300 = 36000;
// rectangles that only touch give 0.
std::int64_t overlap(const PhysicalRect& a, const PhysicalRect& b) {
  std::int64_t left = std::max<std::int64_t>(a.x, b.x);
  std::int64_t top = std::max<std::int64_t>(a.y, b.y);
  std::int64_t right = std::min<std::int64_t>(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width);
  std::int64_t bottom = std::min<std::int64_t>(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height);
  if (right <= left || bottom <= top) return 0;
  return (right - left) * (bottom - top);
}

// Half-open: the left and top edges belong to the rectangle, the right and bottom do not, so with
// a monitor at x 0 and width 1920 the point x = 1920 falls to its right-hand neighbour.
bool holds(const PhysicalRect& rect, double x, double y) {
  return x >= rect.x && y >= rect.y && x < double(rect.x) + rect.width && y < double(rect.y) + rect.height;
}

// A query of one fact of a window.
template <class F>
Command fact(F read) {
  // `read` must return something Json can be built from.
  return [read](CommandCall& c) -> CommandAnswer {
    auto facts = target_window_facts(c);
    if (!facts) return Err(facts.error());
    return Json(read(facts.value()));
  };
}

// These states are asked of the peer when the command runs, through the member pointer, rather
// than taken from the facts.
Command visibility_state(bool (backend::WindowPeer::*read)() const) {
  return [read](CommandCall& c) -> CommandAnswer {
    auto window = target_window(c);
    if (!window) return Err(window.error());
    return Json((window.value().peer.get()->*read)());
  };
}

}  // namespace

// The label argument is optional; without it the window the call came from is meant. Only live
// windows match.
Result<app::HostWindow, CommandError> target_window(CommandCall& c, std::string_view name) {
  auto label = c.args.optional_text(name);
  if (c.args.error()) return Err(*c.args.error());
  const std::string& wanted = label ? *label : c.call.window_label;
  if (auto window = app::live_window_labelled(c.app, wanted)) return std::move(*window);
  return Err(command_error("window " + wanted + " not found"));
}

Result<WindowFacts, CommandError> target_window_facts(CommandCall& c) {
  auto window = target_window(c);
  if (!window) return Err(window.error());
  auto facts = window.value().peer->facts();
  if (!facts) return Err(command_error(facts.error().message));
  return std::move(facts).value();
}

std::unique_ptr<app::Plugin> make_window_plugin() {
  std::vector<std::pair<std::string_view, Command>> commands{
      {"available_monitors", [](CommandCall& c) -> CommandAnswer {
         auto monitors = monitors_of(c);
         if (!monitors) return Err(monitors.error());
         Json list = Json::array();
         for (const auto& monitor : monitors.value()) list.push_back(monitor_json(monitor));
         return list;
       }},
      {"current_monitor", [](CommandCall& c) -> CommandAnswer {
         auto facts = target_window_facts(c);
         if (!facts) return Err(facts.error());
         auto monitors = monitors_of(c);
         if (!monitors) return Err(monitors.error());
         const MonitorInfo* best = nullptr;
         std::int64_t best_share = 0;
         for (const auto& monitor : monitors.value()) {
           // The monitor sharing most area with the outer frame wins; a tie keeps the earlier
           // monitor, and a window on no monitor gets null, since best_share starts at 0 and must
           // be exceeded.
           std::int64_t share = overlap(monitor.rect, facts.value().outer);
           if (share > best_share) best = &monitor, best_share = share;
         }
         return best ? monitor_json(*best) : Json(nullptr);
       }},
      {"primary_monitor", [](CommandCall& c) -> CommandAnswer {
         auto monitors = monitors_of(c);
         if (!monitors) return Err(monitors.error());
         // The first monitor marked primary is answered; none gives null.
         for (const auto& monitor : monitors.value()) {
           if (monitor.primary) return monitor_json(monitor);
         }
         return Json(nullptr);
       }},
      {"monitor_from_point", [](CommandCall& c) -> CommandAnswer {
         double x = c.args.number("x");
         double y = c.args.number("y");
         if (c.args.error()) return Err(*c.args.error());
         auto monitors = monitors_of(c);
         if (!monitors) return Err(monitors.error());
         // The first monitor holding the point is answered; a point on no monitor gives null.
         for (const auto& monitor : monitors.value()) {
           if (holds(monitor.rect, x, y)) return monitor_json(monitor);
         }
         return Json(nullptr);
       }},
      {"cursor_position", [](CommandCall& c) -> CommandAnswer {
         auto at = app::backend_of(c.app)->cursor_position();
         if (!at) return Err(command_error("the pointer cannot be read"));
         return Json{{"x", at->x}, {"y", at->y}};
       }},
      {"get_all_windows", [](CommandCall& c) -> CommandAnswer {
         Json labels = Json::array();
         // Labels come in the order windows_of gives them.
         for (const auto& window : app::windows_of(c.app)) labels.push_back(window.label);
         return labels;
       }},
      {"inner_position", fact([](const WindowFacts& f) { return position_json(f.inner.x, f.inner.y, f.scale_factor); })},
      {"outer_position", fact([](const WindowFacts& f) { return position_json(f.outer.x, f.outer.y, f.scale_factor); })},
      {"inner_size",
       fact([](const WindowFacts& f) { return size_json(f.inner.width, f.inner.height, f.scale_factor); })},
      {"outer_size",
       fact([](const WindowFacts& f) { return size_json(f.outer.width, f.outer.height, f.scale_factor); })},
      {"scale_factor", fact([](const WindowFacts& f) { return f.scale_factor; })},
      {"theme", fact([](const WindowFacts& f) { return std::string(f.dark_theme ? "dark" : "light"); })},
      {"title", fact([](const WindowFacts& f) { return f.title; })},
      {"is_fullscreen", fact([](const WindowFacts& f) { return f.fullscreen; })},
      {"is_maximized", fact([](const WindowFacts& f) { return f.maximized; })},
      {"is_decorated", fact([](const WindowFacts& f) { return f.decorated; })},
      {"is_resizable", fact([](const WindowFacts& f) { return f.resizable; })},
      {"is_maximizable", fact([](const WindowFacts& f) { return f.maximizable; })},
      {"is_minimizable", fact([](const WindowFacts& f) { return f.minimizable; })},
      {"is_closable", fact([](const WindowFacts& f) { return f.closable; })},
      {"is_enabled", fact([](const WindowFacts& f) { return f.enabled; })},
      {"is_minimized", visibility_state(&backend::WindowPeer::is_minimised)},
      {"is_focused", visibility_state(&backend::WindowPeer::is_focused)},
      {"is_visible", visibility_state(&backend::WindowPeer::is_visible)},
      {"internal_toggle_maximize", [](CommandCall& c) -> CommandAnswer {
         auto window = target_window(c);
         if (!window) return Err(window.error());
         auto facts = window.value().peer->facts();
         if (!facts) return Err(command_error(facts.error().message));
         // What the window does not allow, a double click does not do.
         if (!facts.value().resizable || !facts.value().maximizable) return Json(nullptr);
         // Only reached when the window is both resizable and maximizable.
         auto done = window.value().peer->toggle_maximize();
         if (!done) return Err(command_error(done.error().message));
         return Json(nullptr);
       }},
  };
  // The window plugin ships its page script along with its commands.
  return std::make_unique<CommandPlugin>("window", js::kWindowPageScript, std::move(commands));
}

}  // namespace trellis::plugins
