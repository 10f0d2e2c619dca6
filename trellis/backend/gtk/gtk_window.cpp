/*
 * Creates the native GTK window around one WebKit web view and relays its events to the host.
 * create builds the content manager holding the init scripts, then the view in the shared context,
 * then the toplevel; it applies the config's size hints and flags, wires up the signals and loads
 * the start URL last. Each handler receives the peer as raw data: the destructor disconnects them
 * all, and destroyed_, set by the destroy signal, turns later calls into no-ops. Sizes and
 * positions go out in physical pixels, that is GTK's logical values times the window's scale
 * factor.
 */
#include "trellis/backend/gtk/gtk_window.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <string>

#include "trellis/app/window_config.h"
#include "trellis/backend/gtk/bridge_request.h"
#include "trellis/backend/gtk/c_entry.h"
#include "trellis/backend/gtk/gtk_backend.h"
#include "trellis/backend/gtk/icon_pixbuf.h"
#include "trellis/backend/gtk/scheme_response.h"
#include "trellis/backend/gtk/web_process_recovery.h"

namespace trellis::backend::gtk {
namespace {

// Rounds to the nearest whole pixel with a floor of 1: 0.4 gives 1 and 799.5 gives 800.
int logical(double pixels) { return pixels < 1 ? 1 : static_cast<int>(pixels + 0.5); }

void apply_geometry(GtkWindow* window, const app::WindowConfig& config) {
  gtk_window_set_default_size(window, logical(config.width), logical(config.height));
  GdkGeometry geometry{};
  int hints = 0;
  // Either bound alone sets the hint, and a missing side defaults to 1, the smallest size.
  if (config.min_width || config.min_height) {
    geometry.min_width = logical(config.min_width.value_or(1));
    geometry.min_height = logical(config.min_height.value_or(1));
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (config.max_width || config.max_height) {
    // A missing maximum side is set to G_MAXSHORT, so only the given side constrains.
    geometry.max_width = config.max_width ? logical(*config.max_width) : G_MAXSHORT;
    geometry.max_height = config.max_height ? logical(*config.max_height) : G_MAXSHORT;
    hints |= GDK_HINT_MAX_SIZE;
  }
  // With no bounds in the config no hints are set, which leaves GTK's own.
  if (hints != 0) gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  // Centering wins over an explicit position, and a position needs both x and y.
  if (config.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  } else if (config.x && config.y) {
    // x and y are cast without rounding and passed as GTK's coordinates.
    gtk_window_move(window, static_cast<int>(*config.x), static_cast<int>(*config.y));
  }
}

void apply_flags(GtkWindow* window, WebKitWebView* view, const app::WindowConfig& config) {
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_deletable(window, config.closable);
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_keep_above(window, config.always_on_top);
  gtk_window_set_keep_below(window, config.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  gtk_window_set_accept_focus(window, config.focus);
  gtk_window_set_focus_on_map(window, config.focus);
  // Stick, maximize and fullscreen are requested only when set; false leaves the window as
  // created.
  if (config.visible_on_all_workspaces) gtk_window_stick(window);
  if (config.maximized) gtk_window_maximize(window);
  if (config.fullscreen) gtk_window_fullscreen(window);
  if (config.theme) {
    // This writes the default GtkSettings, so the theme one window asks for applies to every
    // window of the process.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 *config.theme == app::Theme::kDark ? TRUE : FALSE, nullptr);
  }
  // Transparency takes three steps: an RGBA visual when the screen has one, app painting so that
  // GTK draws no background, and a clear web view background.
  if (config.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window), visual);
    gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  if (config.user_agent) webkit_settings_set_user_agent(webkit_web_view_get_settings(view), config.user_agent->c_str());
}

// Negative sizes are clamped to 0 before scaling, and 400 wide at scale 2 gives 800.
PhysicalSize physical_size(const GdkRectangle& rect, int scale) {
  return {static_cast<std::uint32_t>(std::max(rect.width, 0) * scale),
          static_cast<std::uint32_t>(std::max(rect.height, 0) * scale)};
}

}  // namespace

bool prefers_dark_theme(GtkSettings* settings) {
  gboolean dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme, nullptr);
  // A case-sensitive substring match: "Adwaita-dark" counts, but a name with only "Dark" does not.
  bool named_dark = theme != nullptr && g_strrstr(theme, "dark") != nullptr;
  g_free(theme);
  return dark || named_dark;
}

Result<std::unique_ptr<GtkWindowPeer>, BackendError> GtkWindowPeer::create(GtkBackend& backend,
                                                                           WebKitWebContext* context,
                                                                           const WindowSpec& blueprint) {
  // The config is the one required part of the spec.
  if (blueprint.config == nullptr) return Err(BackendError{"a window needs its configuration"});
  const app::WindowConfig& config = *blueprint.config;
  auto peer = std::make_unique<GtkWindowPeer>(backend, blueprint.id);

  peer->content_ = adopt_ref(webkit_user_content_manager_new());
  for (const std::string& source : blueprint.init_scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(peer->content_.get(), script);
    // The manager takes its own reference when the script is added, so the local one is released.
    webkit_user_script_unref(script);
  }
  // The view joins the backend's shared context and this window's content manager, so the init
  // scripts run at document start in every top frame it loads.
  peer->view_ = retain_ref(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                        "user-content-manager", peer->content_.get(), nullptr)));
  attach_view_labels(peer->view_.get(), ViewLabels{config.label, blueprint.webview_label});
  connect_bridge_messages(backend, peer->view_.get());
  // Handlers get the raw peer, and the destructor disconnects them by that same pointer.
  g_signal_connect(peer->view_.get(), "load-changed", G_CALLBACK(guarded<&GtkWindowPeer::on_load_changed>), peer.get());
  recover_from_web_process_ends(peer->view_.get(), config.label);

  // A toplevel belongs to GTK; retain_ref adds the reference that this peer
  // gives up when it is destroyed.
  peer->window_ = retain_ref(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
  GtkWindow* window = peer->window_.get();
  gtk_window_set_role(window, config.label.c_str());
  apply_geometry(window, config);
  apply_flags(window, peer->view_.get(), config);
  if (blueprint.icon != nullptr) {
    if (auto pixbuf = pixbuf_from_rgba(*blueprint.icon)) gtk_window_set_icon(window, pixbuf.get());
  }
  // The view is the window's only child until set_menu puts it into a box under a menu bar.
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(peer->view_.get()));

  g_signal_connect(window, "delete-event", G_CALLBACK(guarded<&GtkWindowPeer::on_delete>), peer.get());
  g_signal_connect(window, "destroy", G_CALLBACK(guarded<&GtkWindowPeer::on_destroy>), peer.get());
  g_signal_connect(window, "window-state-event", G_CALLBACK(guarded<&GtkWindowPeer::on_window_state>), peer.get());
  g_signal_connect(window, "configure-event", G_CALLBACK(guarded<&GtkWindowPeer::on_configure>), peer.get());
  g_signal_connect(window, "notify::is-active", G_CALLBACK(guarded<&GtkWindowPeer::on_active>), peer.get());
  g_signal_connect(window, "notify::scale-factor", G_CALLBACK(guarded<&GtkWindowPeer::on_scale>), peer.get());
  // After apply_flags: the theme this window asks for is where it starts.
  peer->settings_ = retain_ref(gtk_widget_get_settings(GTK_WIDGET(window)));
  // Both settings feed on_theme, which rereads both, so a change to either reports the combined
  // theme.
  for (const char* setting : {"notify::gtk-application-prefer-dark-theme", "notify::gtk-theme-name"}) {
    g_signal_connect(peer->settings_.get(), setting, G_CALLBACK(guarded<&GtkWindowPeer::on_theme>), peer.get());
  }

  // The load starts only after load-changed is connected, so the first commit reaches
  // on_page_loaded.
  webkit_web_view_load_uri(peer->view_.get(), blueprint.start_url.c_str());
  gtk_widget_show(GTK_WIDGET(peer->view_.get()));
  // The view is shown even when the window is not, so a later show() needs nothing more.
  if (config.visible) gtk_widget_show(GTK_WIDGET(window));
  return peer;
}

// Handlers are disconnected before the destroy, so the destroy signal cannot call back into a peer
// that is being torn down; if GTK already destroyed the window, only the held reference is left to
// drop.
GtkWindowPeer::~GtkWindowPeer() {
  if (settings_) g_signal_handlers_disconnect_by_data(settings_.get(), this);
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  if (!destroyed_) gtk_widget_destroy(GTK_WIDGET(window_.get()));
}

// Returning TRUE keeps the window, so a host that answers true blocks the close.
gboolean GtkWindowPeer::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* peer = static_cast<GtkWindowPeer*>(self);
  BackendHost* host = peer->backend_.host();
  // Without a running core nobody can decide: the window stays.
  if (host == nullptr) return TRUE;
  return host->on_close_requested(peer->id_) ? TRUE : FALSE;
}

void GtkWindowPeer::on_destroy(GtkWidget*, gpointer self) {
  auto* peer = static_cast<GtkWindowPeer*>(self);
  peer->destroyed_ = true;
  // The host may drop this peer in the call: nothing touches it afterwards.
  if (BackendHost* host = peer->backend_.host()) host->on_window_destroyed(peer->id_);
}

gboolean GtkWindowPeer::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* peer = static_cast<GtkWindowPeer*>(self);
  // Tracks the window manager's iconified bit, which is what is_minimised reports; FALSE lets
  // other handlers see the event.
  peer->iconified_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

// Before the window is realized, both rects take gtk_window_get_position as their origin. Either
// way, both keep the client size as their size.
GtkWindowPeer::LogicalGeometry GtkWindowPeer::geometry() const {
  GtkWindow* window = window_.get();
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  LogicalGeometry geometry{{0, 0, width, height}, {0, 0, width, height}};
  if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window))) {
    // Once realized, inner takes the client area's origin and outer takes the frame extents, which
    // include the decorations.
    gdk_window_get_origin(native, &geometry.inner.x, &geometry.inner.y);
    gdk_window_get_frame_extents(native, &geometry.outer);
  } else {
    gtk_window_get_position(window, &geometry.outer.x, &geometry.outer.y);
    geometry.inner.x = geometry.outer.x;
    geometry.inner.y = geometry.outer.y;
  }
  return geometry;
}

void GtkWindowPeer::report(const WindowChange& change) {
  if (destroyed_) return;
  if (BackendHost* host = backend_.host()) host->on_window_changed(id_, change);
}

// GTK repeats configure events with the same values; the core sorts out
// what changed, so both values go every time.
gboolean GtkWindowPeer::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) {
  auto* peer = static_cast<GtkWindowPeer*>(self);
  BackendHost* host = peer->backend_.host();
  // FALSE in every case, so GTK's default handling still runs.
  if (peer->destroyed_ || host == nullptr) return FALSE;
  // Example: a 400×300 client at scale 2 is reported as 800×600, and a frame origin of (10, 20) as
  // (20, 40).
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(peer->window_.get()));
  const LogicalGeometry logical = peer->geometry();
  // Nothing touches the peer once the host has it: a listener may act on
  // the window.
  const WindowId id = peer->id_;
  host->on_window_changed(id, WindowResized{physical_size(logical.inner, scale)});
  host->on_window_changed(id, WindowMoved{{logical.outer.x * scale, logical.outer.y * scale}});
  return FALSE;
}

void GtkWindowPeer::on_active(GObject*, GParamSpec*, gpointer self) {
  auto* peer = static_cast<GtkWindowPeer*>(self);
  peer->report(WindowFocusChanged{gtk_window_is_active(peer->window_.get()) != FALSE});
}

void GtkWindowPeer::on_scale(GObject*, GParamSpec*, gpointer self) {
  auto* peer = static_cast<GtkWindowPeer*>(self);
  // Checked before geometry(), which reads the window's native state.
  if (peer->destroyed_) return;
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(peer->window_.get()));
  peer->report(WindowScaleFactorChanged{double(scale), physical_size(peer->geometry().inner, scale)});
}

void GtkWindowPeer::on_theme(GObject* settings, GParamSpec*, gpointer self) {
  auto* peer = static_cast<GtkWindowPeer*>(self);
  const bool dark = prefers_dark_theme(GTK_SETTINGS(settings));
  peer->report(WindowThemeChanged{dark ? app::Theme::kDark : app::Theme::kLight});
}

// The web view's signal is for its main frame only; a committed load is the
// moment the old page is gone and the new one has not run yet.
void GtkWindowPeer::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* peer = static_cast<GtkWindowPeer*>(self);
  // Only commits count; other load stages, and events after destruction, are ignored.
  if (event != WEBKIT_LOAD_COMMITTED || peer->destroyed_) return;
  if (BackendHost* host = peer->backend_.host()) host->on_page_loaded(peer->id_);
}

void GtkWindowPeer::show() {
  if (destroyed_) return;
  gtk_widget_show(GTK_WIDGET(window_.get()));
}

void GtkWindowPeer::hide() {
  if (destroyed_) return;
  gtk_widget_hide(GTK_WIDGET(window_.get()));
}

void GtkWindowPeer::minimise() {
  if (destroyed_) return;
  gtk_window_iconify(window_.get());
  // The window manager confirms later; the state is minimised from now on.
  iconified_ = true;
}

void GtkWindowPeer::focus() {
  if (destroyed_) return;
  // Inside an input event this is that event's time, and outside one it is GDK_CURRENT_TIME.
  guint32 time = gtk_get_current_event_time();
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_.get()));
  // Outside an input event (a posted request), the server's time keeps the
  // window manager's focus-stealing rule from refusing us.
  if (time == GDK_CURRENT_TIME && native != nullptr && GDK_IS_X11_WINDOW(native)) {
    time = gdk_x11_get_server_time(native);
  }
  gtk_window_present_with_time(window_.get(), time);
}

// These three queries read false once the window is destroyed, without touching the widget.
bool GtkWindowPeer::is_visible() const { return !destroyed_ && gtk_widget_get_visible(GTK_WIDGET(window_.get())); }

bool GtkWindowPeer::is_minimised() const { return !destroyed_ && iconified_; }

bool GtkWindowPeer::is_focused() const { return !destroyed_ && gtk_window_is_active(window_.get()); }

void GtkWindowPeer::evaluate_script(std::string_view script) {
  if (destroyed_) return;
  // No cancellable and no callback, so the result and any error are dropped; the explicit length
  // means the script need not be null-terminated.
  webkit_web_view_evaluate_javascript(view_.get(), script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

}  // namespace trellis::backend::gtk
