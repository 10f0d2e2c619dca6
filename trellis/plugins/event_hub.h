#pragma once
// The pages' event listeners and the delivery of events to them. A listener
// belongs to the page that registered it: it runs there as the page's
// callback with {"event","id","payload"}, and goes when the web view loads
// another page or its window goes. Native code emits through the same hub
// (window, menu and tray events). Listening and emitting: loop thread only.

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "trellis/app/application_handle.h"
#include "trellis/backend/backend.h"
#include "trellis/plugins/command_plugin.h"

namespace trellis::plugins {

struct EventTarget {
  enum class Kind : std::uint8_t { kAny, kWindow, kWebview };
  Kind kind = Kind::kAny;
  std::string label;
  friend bool operator==(const EventTarget&, const EventTarget&) = default;
};

inline constexpr std::string_view kCloseRequestedEvent = "trellis://close-requested";
inline constexpr std::string_view kDestroyedEvent = "trellis://destroyed";
inline constexpr std::string_view kResizedEvent = "trellis://resize";
inline constexpr std::string_view kMovedEvent = "trellis://move";
inline constexpr std::string_view kFocusEvent = "trellis://focus";
inline constexpr std::string_view kBlurEvent = "trellis://blur";
inline constexpr std::string_view kScaleChangedEvent = "trellis://scale-change";
inline constexpr std::string_view kThemeChangedEvent = "trellis://theme-changed";
inline constexpr std::string_view kMenuEvent = "trellis://menu";
inline constexpr std::string_view kTrayEvent = "trellis://tray";

// An error names what is wrong with an event name or a target.
std::optional<CommandError> check_event_name(std::string_view name);
Result<EventTarget, CommandError> read_event_target(const Json* value);

class EventHub {
 public:
  std::uint32_t listen(ApplicationHandle& app, std::string event, EventTarget target, std::string webview,
                       std::uint32_t handler);
  void unlisten(std::string_view event, std::uint32_t event_id, std::string_view webview);
  // To every listener of `event` when `to` is none or any; else to those
  // whose target is any or `to`.
  void emit(ApplicationHandle& app, std::string_view event, const EventTarget& to, const Json& payload);
  // Whether any page listens for `event`: native events build their
  // payloads only then.
  bool has_listener(std::string_view event) const;
  // Drops the listeners of the page in `webview`: its callback ids mean
  // nothing to the page that comes next.
  void forget_webview(std::string_view webview);

 private:
  struct Listener {
    std::uint32_t id;
    std::string event;
    EventTarget target;
    std::string webview;
    std::uint32_t handler;
  };
  // A window's events reach the pages once the hub watches the window.
  void watch_windows(ApplicationHandle& app);

  mutable std::mutex lock_;
  std::vector<Listener> listeners_;
  std::uint32_t next_id_ = 1;
  std::set<backend::WindowId> watched_;
  std::weak_ptr<EventHub> self_;
  friend std::shared_ptr<EventHub> make_event_hub();
};

std::shared_ptr<EventHub> make_event_hub();

}  // namespace trellis::plugins
