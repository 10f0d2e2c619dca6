#pragma once
// An in-memory backend for tests: windows, web views, menus and tray icons
// are records; time is a clock the test advances; input is injected.
// Deterministic: injected input runs on the loop thread in injection order.
//
//   auto& backend = *headless::active_backend();
//   backend.set_run_until_idle(true);
//   backend.inject_tray_input("1", {Kind::kButtonDown, MouseButton::kLeft, point, rect});
//   drive_event_loop(app);  // returns once nothing is pending

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trellis/backend/backend.h"

namespace trellis::backend::headless {

struct WindowState {
  WindowId id = 0;
  std::string label;
  std::string webview_label;
  std::string loaded_url;
  std::vector<std::string> init_scripts;
  bool has_icon = false;
  bool visible = true;
  bool minimised = false;
  bool focused = false;
  bool foreground = false;
  bool destroyed = false;
  std::vector<std::string> evaluated_scripts;
  // What the window reports of itself; tests may change it. The visibility
  // states above stay the window's own.
  WindowFacts facts;
  bool devtools_open = false;
  std::optional<MenuSpec> menu_bar;
  struct Popup {
    MenuSpec menu;
    std::optional<PhysicalPoint> at;
  };
  std::vector<Popup> popups;
};

struct TrayState {
  std::string id;
  bool present = true;
  bool has_icon = false;
  std::optional<std::string> tooltip;
  std::optional<PhysicalRect> rect = PhysicalRect{800, 0, 24, 24};
  std::vector<PhysicalPoint> menu_popups;
  std::optional<std::string> title;
  bool visible = true;
  std::optional<MenuSpec> menu;
};

// What came back for one injected page call.
struct PageCallRecord {
  std::vector<CommandReply> replies;
  bool sink_released = false;  // the core let go of the call's reply end
};

class HeadlessBackend final : public Backend {
 public:
  HeadlessBackend();
  ~HeadlessBackend() override;

  // --- Backend ---
  void run(BackendHost& host) override;
  void stop() override;
  void wake() noexcept override;
  TimerId start_timer(std::chrono::milliseconds period, std::function<void()> tick) override;
  void cancel_timer(TimerId timer) override;
  std::optional<PhysicalPoint> cursor_position() const override;
  Result<std::unique_ptr<WindowPeer>, BackendError> create_window(const WindowSpec& blueprint) override;
  Result<std::unique_ptr<MenuPeer>, BackendError> create_menu(const MenuSpec& blueprint) override;
  Result<std::unique_ptr<TrayPeer>, BackendError> create_tray_icon(const TraySpec& blueprint) override;
  Result<std::vector<MonitorInfo>, BackendError> monitors() const override;
  bool has_tray() const override;

  // --- How the loop runs ---
  // Return from run() once nothing is pending, instead of waiting.
  void set_run_until_idle(bool until_idle);
  // Any thread: whether run() is waiting for something to do.
  bool is_waiting() const;

  // --- Injection; any thread. Each runs on the loop thread, in order. ---
  void inject_close_request(std::string label);
  // The window vanishes by other means than a close request.
  void inject_window_destroyed(std::string label);
  // The user closes the window's inspector, without the page's toggle.
  void inject_inspector_closed(std::string label);
  // The system reports a change of the window: its facts (and focus) take
  // the new value, so that the queries agree, and the core hears of it even
  // when the value is the same. Focus gained leaves the window that had it,
  // which hears of that first.
  void inject_window_change(std::string label, WindowChange change);
  // The window's web view commits a new page (a reload or a navigation);
  // the first page a window loads is not reported.
  void inject_page_load(std::string label);
  void inject_menu_selection(std::string item_id);
  // The pointer and the icon's rectangle are those of the input itself.
  void inject_tray_input(std::string tray_id, TrayInput input);
  std::shared_ptr<const PageCallRecord> inject_page_call(PageCallMessage call);
  // Fires the timers that fall due, in time order.
  void advance_clock(std::chrono::milliseconds by);
  // Runs `action` on the loop thread in order with the injections.
  void inject(std::function<void(BackendHost&)> action);

  // --- Settings for the next calls ---
  void set_cursor(std::optional<PhysicalPoint> cursor);
  void fail_next_window(std::string message);
  void fail_next_tray_icon(std::string message);
  // One 1920 x 1080 primary monitor until set; none makes the read fail.
  void set_monitors(std::optional<std::vector<MonitorInfo>> monitors);
  // The facts of the newest live window of that label.
  void set_window_facts(std::string_view label, WindowFacts facts);
  // As a desktop without a tray host: icons are made but shown nowhere.
  void set_has_tray(bool has_tray);

  // --- Inspection; the loop thread, or any thread while the loop is not running ---
  const WindowState* window(std::string_view label) const;  // the newest of that label
  const TrayState* tray(std::string_view id) const;
  std::size_t menu_count() const;
  std::size_t pending_timer_count() const;

  struct Shared;  // the records, shared with the peers

 private:
  std::shared_ptr<Shared> shared_;
};

// The backend that make_backend() made last, while it exists.
HeadlessBackend* active_backend();

// Runs once, on the loop thread, the first time the loop of the backend made
// next goes idle after its ready event (a test program's script).
void run_when_first_idle(std::function<void(HeadlessBackend&)> script);

}  // namespace trellis::backend::headless
