#pragma once
// One native window with its web view.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "trellis/backend/backend.h"
#include "trellis/backend/gtk/glib_holders.h"

namespace trellis::backend::gtk {

class GtkBackend;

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
  // page_commands.cpp
  Result<WindowFacts, BackendError> facts() const override;
  Result<void, BackendError> toggle_maximize() override;
  Result<void, BackendError> toggle_devtools() override;
  Result<void, BackendError> popup(MenuPeer& menu, std::optional<PhysicalPoint> at) override;
  Result<void, BackendError> set_menu(MenuPeer* menu) override;

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);

  GtkBackend& backend_;
  WindowId id_;
  GObjectRef<GtkWindow> window_;
  GObjectRef<WebKitWebView> view_;
  GObjectRef<WebKitUserContentManager> content_;
  bool destroyed_ = false;
  bool iconified_ = false;
};

}  // namespace trellis::backend::gtk
