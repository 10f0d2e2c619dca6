// GtkWindowPeer, the half the page commands use: the window's facts, the
// maximise and inspector toggles, popups at a point and the menu bar. The
// rest of the class is in gtk_window.cpp.
#include "trellis/backend/gtk/gtk_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "trellis/backend/gtk/c_entry.h"
#include "trellis/backend/gtk/gtk_backend.h"
#include "trellis/backend/gtk/gtk_menu.h"
#include "trellis/backend/gtk/menu_tree.h"
#include "trellis/backend/gtk/physical_pixels.h"

namespace trellis::backend::gtk {
namespace {

// Whether the inspector is open, as its own signals tell: the user may close
// it, or open it from the page's context menu, without the toggle.
constexpr const char* kInspectorOpenKey = "trellis-inspector-open";
// Marks an inspector whose signals are already connected, so follow_inspector connects them only
// once per inspector.
constexpr const char* kInspectorFollowedKey = "trellis-inspector-followed";

// Null clears the mark, so the open key is present only while the inspector is open.
void mark_inspector(WebKitWebInspector* inspector, bool open) {
  g_object_set_data(G_OBJECT(inspector), kInspectorOpenKey, open ? GINT_TO_POINTER(1) : nullptr);
}
gboolean on_inspector_shown(WebKitWebInspector* inspector, gpointer) {
  mark_inspector(inspector, true);
  return FALSE;  // the default handler still attaches it or opens its window
}
void on_inspector_closed(WebKitWebInspector* inspector, gpointer) { mark_inspector(inspector, false); }

// The handlers carry no data: the state lives on the inspector itself, and they need nothing from
// the peer.
void follow_inspector(WebKitWebInspector* inspector) {
  if (g_object_get_data(G_OBJECT(inspector), kInspectorFollowedKey) != nullptr) return;
  g_object_set_data(G_OBJECT(inspector), kInspectorFollowedKey, GINT_TO_POINTER(1));
  g_signal_connect(inspector, "attach", G_CALLBACK(guarded<&on_inspector_shown>), nullptr);
  g_signal_connect(inspector, "open-window", G_CALLBACK(guarded<&on_inspector_shown>), nullptr);
  g_signal_connect(inspector, "closed", G_CALLBACK(guarded<&on_inspector_closed>), nullptr);
}

// Window object data holding the current menu bar widget, so the next set_menu can destroy it.
constexpr const char* kMenuBarKey = "trellis-menu-bar";

}  // namespace

// Fails only after destruction. Every rect is turned into physical pixels with the window's scale,
// and the web view's rect is its allocation within the window.
Result<WindowFacts, BackendError> GtkWindowPeer::facts() const {
  if (destroyed_) return Err(BackendError{"the window is gone"});
  GtkWindow* window = window_.get();
  GtkWidget* widget = GTK_WIDGET(window);
  const int scale = gtk_widget_get_scale_factor(widget);
  WindowFacts facts;
  if (const char* title = gtk_window_get_title(window)) facts.title = title;
  facts.scale_factor = scale;
  const LogicalGeometry logical = geometry();
  const GdkRectangle& inner = logical.inner;
  const GdkRectangle& outer = logical.outer;
  // fullscreen keeps its default until the window is realized.
  if (GdkWindow* native = gtk_widget_get_window(widget)) {
    facts.fullscreen = (gdk_window_get_state(native) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  }
  facts.inner = physical(inner, scale);
  facts.outer = physical(outer, scale);
  GtkAllocation view{};
  gtk_widget_get_allocation(GTK_WIDGET(view_.get()), &view);
  facts.webview = physical(view, scale);
  facts.dark_theme = prefers_dark_theme(gtk_widget_get_settings(widget));
  facts.maximized = gtk_window_is_maximized(window);
  facts.decorated = gtk_window_get_decorated(window);
  facts.resizable = gtk_window_get_resizable(window);
  // maximizable follows resizable, and minimizable holds only for a window with the normal type
  // hint.
  facts.maximizable = facts.resizable;
  facts.minimizable = gtk_window_get_type_hint(window) == GDK_WINDOW_TYPE_HINT_NORMAL;
  facts.closable = gtk_window_get_deletable(window);
  facts.enabled = gtk_widget_get_sensitive(widget);
  return facts;
}

Result<void, BackendError> GtkWindowPeer::toggle_maximize() {
  if (destroyed_) return Err(BackendError{"the window is gone"});
  if (gtk_window_is_maximized(window_.get())) {
    gtk_window_unmaximize(window_.get());
  } else {
    gtk_window_maximize(window_.get());
  }
  return {};
}

Result<void, BackendError> GtkWindowPeer::toggle_devtools() {
  if (destroyed_) return Err(BackendError{"the window is gone"});
  WebKitWebView* view = view_.get();
  // The inspector needs developer extras, so the first toggle turns them on for this view, and
  // they stay on.
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
  follow_inspector(inspector);
  // The mark follows the inspector's own signals, so an inspector the user closed opens again here
  // rather than being closed twice.
  if (g_object_get_data(G_OBJECT(inspector), kInspectorOpenKey) != nullptr) {
    webkit_web_inspector_close(inspector);
    mark_inspector(inspector, false);
  } else {
    // Marked at once: the inspector's own signals come on a later turn, and
    // a second toggle before them must close it.
    mark_inspector(inspector, true);
    webkit_web_inspector_show(inspector);
  }
  return {};
}

Result<void, BackendError> GtkWindowPeer::popup(MenuPeer& menu, std::optional<PhysicalPoint> at) {
  if (destroyed_) return Err(BackendError{"the window is gone"});
  auto* gtk_menu = dynamic_cast<GtkMenuPeer*>(&menu);
  if (gtk_menu == nullptr) return Err(BackendError{"not a menu of this backend"});
  // The view's GdkWindow is the anchor, and it is null until the view is realized.
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(view_.get()));
  if (native == nullptr) return Err(BackendError{"the window is not shown"});
  // With no point, the menu opens at the pointer, with no triggering event.
  if (!at) {
    gtk_menu_popup_at_pointer(gtk_menu->menu(), nullptr);
    return {};
  }
  if (!in_screen_range(*at)) return Err(BackendError{"the point is outside the screen's coordinate range"});
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(view_.get()));
  // Physical pixels become logical by integer division, relative to the view's GdkWindow: at scale
  // 2, (300, 201) becomes (150, 100).
  const GdkRectangle rect{static_cast<int>(at->x) / scale, static_cast<int>(at->y) / scale, 1, 1};
  gtk_menu_popup_at_rect(gtk_menu->menu(), native, &rect, GDK_GRAVITY_SOUTH_EAST, GDK_GRAVITY_NORTH_WEST, nullptr);
  return {};
}

Result<void, BackendError> GtkWindowPeer::set_menu(MenuPeer* menu) {
  if (destroyed_) return Err(BackendError{"the window is gone"});
  auto* gtk_menu = menu != nullptr ? dynamic_cast<GtkMenuPeer*>(menu) : nullptr;
  if (menu != nullptr && gtk_menu == nullptr) return Err(BackendError{"not a menu of this backend"});
  GtkWindow* window = window_.get();
  GtkWidget* view = GTK_WIDGET(view_.get());
  auto* old_bar = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(window), kMenuBarKey));
  // The earlier bar is destroyed first, so a window carries at most one bar, and a null menu only
  // removes it.
  if (old_bar != nullptr) gtk_widget_destroy(old_bar);
  g_object_set_data(G_OBJECT(window), kMenuBarKey, nullptr);
  if (gtk_menu == nullptr) return {};
  // The first bar puts the web view into a box under it.
  GtkWidget* parent = gtk_widget_get_parent(view);
  if (parent == GTK_WIDGET(window)) {
    // The extra reference keeps the view alive while it has no parent, between the remove and the
    // pack.
    g_object_ref(view);
    gtk_container_remove(GTK_CONTAINER(window), view);
    // The box stays after later bars are removed, and later calls find it as the view's parent and
    // reuse it.
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_end(GTK_BOX(box), view, TRUE, TRUE, 0);
    g_object_unref(view);
    gtk_container_add(GTK_CONTAINER(window), box);
    gtk_widget_show(box);
    parent = box;
  }
  GtkWidget* bar = gtk_menu_bar_new();
  // The bar gets its own widgets, built from the menu's blueprint; the peer's GtkMenu itself is
  // not used.
  fill_menu_shell(backend_, GTK_MENU_SHELL(bar), gtk_menu->blueprint().items);
  gtk_box_pack_start(GTK_BOX(parent), bar, FALSE, FALSE, 0);
  // pack_start followed by a move to position 0 puts the bar above the view.
  gtk_box_reorder_child(GTK_BOX(parent), bar, 0);
  gtk_widget_show_all(bar);
  g_object_set_data(G_OBJECT(window), kMenuBarKey, bar);
  return {};
}

}  // namespace trellis::backend::gtk
