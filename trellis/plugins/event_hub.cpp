/*
 * Keeps the pages' event listeners in one list under a mutex and delivers an event by running one
 * script per web view. listen records a listener and makes sure every current window is watched.
 * The watch names each window event, builds its payload when someone listens, and passes it to
 * emit; on destruction it drops that window's listeners. emit gathers the matching listeners per
 * web view under the lock, then evaluates a runEventListeners call in each window whose label
 * matches. The hub reaches itself through a weak pointer, so window callbacks never keep it alive.
 */
#include "trellis/plugins/event_hub.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "trellis/app/plugin_host.h"
#include "trellis/app/window_config.h"
#include "trellis/app/windows.h"
#include "trellis/base/loop_thread.h"
#include "trellis/plugins/geometry_json.h"

namespace trellis::plugins {

std::optional<CommandError> check_event_name(std::string_view name) {
  // The length counts bytes: 1 to 256, and only ASCII letters, digits and the four listed signs
  // are accepted.
  if (name.empty() || name.size() > 256) return command_error("event must be 1 to 256 characters");
  for (char c : name) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                   c == '/' || c == ':' || c == '_';
    if (!allowed) return command_error("event may hold only letters, digits, '-', '/', ':' and '_'");
  }
  return std::nullopt;
}

Result<EventTarget, CommandError> read_event_target(const Json* value) {
  // An absent target means any listener.
  if (!value) return EventTarget{};
  auto bad = [] { return Err(command_error("target must be {\"kind\":\"Any\"|\"Window\"|\"Webview\",\"label\"}")); };
  if (!value->is_object()) return bad();
  auto kind = value->find("kind");
  if (kind == value->end() || !kind->is_string()) return bad();
  // An Any target ignores any label.
  if (*kind == "Any") return EventTarget{};
  if (*kind != "Window" && *kind != "Webview") return bad();
  auto label = value->find("label");
  if (label == value->end() || !label->is_string()) return Err(command_error("target.label must be a string"));
  if (*kind == "Window") return EventTarget{EventTarget::Kind::kWindow, label->get<std::string>()};
  return EventTarget{EventTarget::Kind::kWebview, label->get<std::string>()};
}

namespace {

// The scale that logical values of the window's events divide by.
double scale_of(const ApplicationHandle& app, backend::WindowId id) {
  auto window = app::window_of(app, id);
  // The scale falls back to 1 when the window, its peer or its facts are unavailable.
  if (!window || !window->peer) return 1;
  auto facts = window->peer->facts();
  return facts ? facts.value().scale_factor : 1;
}

// The name pages hear a window event under.
std::string_view page_event_name(const app::WindowEvent& event) {
  struct Name {
    std::string_view operator()(const app::WindowResized&) const { return kResizedEvent; }
    std::string_view operator()(const app::WindowMoved&) const { return kMovedEvent; }
    std::string_view operator()(const app::WindowFocusChanged& e) const { return e.focused ? kFocusEvent : kBlurEvent; }
    std::string_view operator()(const app::WindowScaleFactorChanged&) const { return kScaleChangedEvent; }
    std::string_view operator()(const app::WindowThemeChanged&) const { return kThemeChangedEvent; }
    std::string_view operator()(const app::WindowCloseRequest&) const { return kCloseRequestedEvent; }
    std::string_view operator()(const app::WindowDestroyed&) const { return kDestroyedEvent; }
  };
  return std::visit(Name{}, event);
}

// The page's payload of a window event. Sizes and positions read the
// window's scale, which costs the backend a look at the window.
Json page_event_payload(const ApplicationHandle& app, backend::WindowId id, const app::WindowEvent& event) {
  if (const auto* e = std::get_if<app::WindowResized>(&event)) {
    return size_json(e->size.width, e->size.height, scale_of(app, id));
  }
  if (const auto* e = std::get_if<app::WindowMoved>(&event)) {
    return position_json(e->position.x, e->position.y, scale_of(app, id));
  }
  if (const auto* e = std::get_if<app::WindowScaleFactorChanged>(&event)) {
    // Uses the new scale factor carried by the event, not the window's current facts.
    return {{"scale_factor", e->scale_factor}, {"size", size_json(e->size.width, e->size.height, e->scale_factor)}};
  }
  if (const auto* e = std::get_if<app::WindowThemeChanged>(&event)) {
    return e->theme == app::Theme::kDark ? "dark" : "light";
  }
  // Focus, blur, close-request and destroyed events carry a null payload.
  return nullptr;
}

}  // namespace

std::shared_ptr<EventHub> make_event_hub() {
  auto hub = std::make_shared<EventHub>();
  // self_ is set only here, so a hub made any other way has an empty self_ and its window
  // callbacks never deliver.
  hub->self_ = hub;
  return hub;
}

std::uint32_t EventHub::listen(ApplicationHandle& app, std::string event, EventTarget target, std::string webview,
                               std::uint32_t handler) {
  assert_on_loop_thread();
  std::uint32_t id;
  {
    std::lock_guard<std::mutex> hold(lock_);
    id = next_id_++;
    listeners_.push_back({id, std::move(event), std::move(target), std::move(webview), handler});
  }
  // Called after the lock is released, because watch_windows takes the same non-recursive mutex.
  watch_windows(app);
  return id;
}

void EventHub::unlisten(std::string_view event, std::uint32_t event_id, std::string_view webview) {
  std::lock_guard<std::mutex> hold(lock_);
  // All three fields must match, so a page cannot remove another web view's listener even when it
  // knows the id.
  std::erase_if(listeners_, [&](const Listener& listener) {
    return listener.id == event_id && listener.event == event && listener.webview == webview;
  });
}

bool EventHub::has_listener(std::string_view event) const {
  std::lock_guard<std::mutex> hold(lock_);
  return std::any_of(listeners_.begin(), listeners_.end(),
                     [&](const Listener& listener) { return listener.event == event; });
}

void EventHub::emit(ApplicationHandle& app, std::string_view event, const EventTarget& to, const Json& payload) {
  assert_on_loop_thread();
  // Each web view's listeners as the text of [[handler, event id], ...],
  // in the order they listened.
  std::vector<std::pair<std::string, std::string>> pages;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (const Listener& listener : listeners_) {
      if (listener.event != event) continue;
      // With to = Window "main", listeners with an Any target or Window "main" match, while Window
      // "other" and Webview "main" are skipped. When to is Any, every listener of the event
      // matches.
      if (to.kind != EventTarget::Kind::kAny && listener.target.kind != EventTarget::Kind::kAny &&
          listener.target != to) {
        continue;
      }
      auto page = std::find_if(pages.begin(), pages.end(), [&](const auto& p) { return p.first == listener.webview; });
      if (page == pages.end()) page = pages.insert(pages.end(), {listener.webview, "["});
      std::string& list = page->second;
      if (list.size() > 1) list += ',';
      list += '[';
      list += std::to_string(listener.handler);
      list += ',';
      list += std::to_string(listener.id);
      list += ']';
    }
  }
  // With no listeners, no windows are looked up and no payload is serialized.
  if (pages.empty()) return;
  // One script per web view, the payload written once for all of them.
  // ASCII-only JSON is a valid script literal in every engine.
  auto literal = [](const Json& value) { return value.dump(-1, ' ', true, Json::error_handler_t::replace); };
  const std::string head =
      "window.__TRELLIS_INTERNALS__.runEventListeners(" + literal(Json(event)) + "," + literal(payload) + ",";
  // The window snapshot and the script runs happen outside the lock.
  const std::vector<app::HostWindow> windows = app::windows_of(app);
  // Each window has one web view, under the window's label.
  for (const auto& [webview, listeners] : pages) {
    const std::string script = head + listeners + "]);";
    for (const auto& window : windows) {
      // Windows without a peer are skipped, and a web view label with no matching window gets
      // nothing.
      if (window.label == webview && window.peer) window.peer->evaluate_script(script);
    }
  }
}

void EventHub::forget_webview(std::string_view webview) {
  std::lock_guard<std::mutex> hold(lock_);
  std::erase_if(listeners_, [&](const Listener& listener) { return listener.webview == webview; });
}

void EventHub::watch_windows(ApplicationHandle& app) {
  std::vector<app::ShellWindow> unwatched;
  const std::vector<app::HostWindow> windows = app::windows_of(app);
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& window : windows) {
      // insert reports a new id only the first time, so each window gets one event listener.
      if (watched_.insert(window.id).second) {
        // The list is gathered under the lock, but the listeners are added after it is released.
        unwatched.push_back(app::ShellWindow{window.id, window.label, app.shared_state()});
      }
    }
  }
  for (const auto& window : unwatched) {
    std::weak_ptr<EventHub> weak_hub = self_;
    // The callback holds only weak pointers; once the hub or the app state is gone, events are
    // ignored.
    std::weak_ptr<app::AppState> weak_app = app.shared_state();
    app::add_window_event_listener(window, [weak_hub, weak_app, window](const app::WindowEvent& event) {
      auto hub = weak_hub.lock();
      auto state = weak_app.lock();
      if (!hub || !state) return;
      ApplicationHandle handle(state);
      EventTarget target{EventTarget::Kind::kWindow, window.label};
      const std::string_view name = page_event_name(event);
      // has_listener checks the name only, and emit applies the target. The payload, with its
      // scale lookup, is built only when someone listens.
      if (hub->has_listener(name)) hub->emit(handle, name, target, page_event_payload(handle, window.id, event));
      // Listeners are dropped after the emit, so they still hear the destroyed event.
      if (std::holds_alternative<app::WindowDestroyed>(event)) hub->forget_webview(window.label);
    });
  }
}

}  // namespace trellis::plugins
