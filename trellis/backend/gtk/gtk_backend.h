#pragma once
// The GTK 3 / WebKitGTK 4.1 backend: the GLib main loop, windows with one
// web view each, GtkMenu menus and the X11 system tray. Everything here runs
// on the main thread except `wake`.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "trellis/backend/backend.h"
#include "trellis/backend/gtk/glib_holders.h"

namespace trellis::backend::gtk {

class TrayHosts;

class GtkBackend final : public Backend {
 public:
  // Opens the display; fails when there is none.
  static Result<std::unique_ptr<GtkBackend>, BackendError> open();
  explicit GtkBackend(int wake_fd);  // takes the eventfd
  ~GtkBackend() override;

  void run(BackendHost& host) override;
  void stop() override;
  void wake() noexcept override;
  void flush() override;

  TimerId start_timer(std::chrono::milliseconds period, std::function<void()> tick) override;
  void cancel_timer(TimerId timer) override;
  std::optional<PhysicalPoint> cursor_position() const override;

  Result<std::unique_ptr<WindowPeer>, BackendError> create_window(const WindowSpec& blueprint) override;
  Result<std::unique_ptr<MenuPeer>, BackendError> create_menu(const MenuSpec& blueprint) override;
  Result<std::unique_ptr<TrayPeer>, BackendError> create_tray_icon(const TraySpec& blueprint) override;
  bool has_tray() const override;
  Result<std::vector<MonitorInfo>, BackendError> monitors() const override;

  // The host while `run` is under way, else null: native events that arrive
  // outside `run`, or once a callback has failed (c_entry.h), are dropped.
  BackendHost* host() const;
  // Made with the first tray icon.
  TrayHosts& tray_hosts();

 private:
  Result<WebKitWebContext*, BackendError> web_context_for(const std::string& app_identifier);

  int wake_fd_;
  guint wake_source_ = 0;
  BackendHost* host_ = nullptr;
  GMainLoop* loop_ = nullptr;  // only during `run`
  bool stop_requested_ = false;
  // The host hears of readiness on the first run only.
  bool ready_raised_ = false;
  bool tray_shown_ = false;  // an icon was once in a tray
  std::unique_ptr<TrayHosts> tray_hosts_;
  TimerId next_timer_ = 1;
  std::map<TimerId, guint> timers_;
  GObjectRef<WebKitWebContext> web_context_;
};

}  // namespace trellis::backend::gtk
