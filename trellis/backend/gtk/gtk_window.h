#pragma once
// One native window with its web view; its methods live in gtk_window.cpp
// and, for the page commands, gtk_window_commands.cpp.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "trellis/backend/backend.h"
#include "trellis/backend/gtk/glib_holders.h"

namespace trellis::backend::gtk {

class GtkBackend;

// The desktop's theme is dark when the application prefers the dark variant
// or the theme's name says so.
bool prefers_dark_theme(GtkSettings* settings);

class GtkWindowPeer final : public WindowPeer {
 public:
  static Result<std::unique_ptr<GtkWindowPeer>, BackendError> create(GtkBackend& backend, WebKitWebContext* context,
                                                                     const WindowSpec& blueprint);
  GtkWindowPeer(GtkBackend& backend, WindowId id) : backend_(backend), id_(id) {}
  ~GtkWindowPeer() override;

  void show() override;
  void hide() override;
  void minimise() override;
  void focus() override;
  bool is_visible() const override;
  bool is_minimised() const override;
  bool is_focused() const override;
  void evaluate_script(std::string_view script) override;
  // gtk_window_commands.cpp: what the page commands read and do
  Result<WindowFacts, BackendError> facts() const override;
  Result<void, BackendError> toggle_maximize() override;
  Result<void, BackendError> toggle_devtools() override;
  Result<void, BackendError> popup(MenuPeer& menu, std::optional<PhysicalPoint> at) override;
  Result<void, BackendError> set_menu(MenuPeer* menu) override;

 private:
  // The client area and the frame, in logical pixels of the screen.
  struct LogicalGeometry {
    GdkRectangle inner;
    GdkRectangle outer;
  };
  LogicalGeometry geometry() const;
  // Tells the host of a change, unless nobody listens or the window is gone.
  void report(const WindowChange& change);

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static void on_active(GObject*, GParamSpec*, gpointer self);
  static void on_scale(GObject*, GParamSpec*, gpointer self);
  static void on_theme(GObject*, GParamSpec*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);

  GtkBackend& backend_;
  WindowId id_;
  GObjectRef<GtkWindow> window_;
  GObjectRef<WebKitWebView> view_;
  GObjectRef<WebKitUserContentManager> content_;
  GObjectRef<GtkSettings> settings_;  // the screen's: the theme comes from it
  bool destroyed_ = false;
  bool iconified_ = false;
};

}  // namespace trellis::backend::gtk
