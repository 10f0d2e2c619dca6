// The XEmbed system tray: a GtkPlug that the tray's manager window embeds
// after a SYSTEM_TRAY_REQUEST_DOCK message. A tray that starts again (a
// panel restarting) announces itself with a MANAGER message on the root
// window, and the icon docks again there.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <string>

#include "trellis/backend/gtk/c_entry.h"
#include "trellis/backend/gtk/glib_holders.h"
#include "trellis/backend/gtk/gtk_backend.h"
#include "trellis/backend/gtk/gtk_menu.h"
#include "trellis/backend/gtk/icon_pixbuf.h"
#include "trellis/backend/gtk/tray_icon.h"

namespace trellis::backend::gtk {
namespace {

// The value put in data.l[1] of the opcode message to ask the manager to embed the window named in
// data.l[2].
constexpr long kSystemTrayRequestDock = 0;

// Deleter so that last_press_ frees its copied event with gdk_event_free.
struct GdkEventFree {
  void operator()(GdkEvent* event) const { gdk_event_free(event); }
};

// Returns null when GDK runs on a display other than X11, and callers then see no tray.
Display* x_display() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  return gdk_x11_display_get_xdisplay(display);
}

// The selection name carries the default screen's number, so screen 0 gives _NET_SYSTEM_TRAY_S0.
// Passing False makes XInternAtom create the atom if it is missing.
Atom tray_selection(Display* display) {
  const int screen = gdk_x11_screen_get_screen_number(gdk_screen_get_default());
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
  return XInternAtom(display, selection.c_str(), False);
}

// The tray manager is the owner of that selection. The result is None when nobody owns it or there
// is no X display.
Window tray_manager() {
  Display* display = x_display();
  if (display == nullptr) return None;
  return XGetSelectionOwner(display, tray_selection(display));
}

// Only X buttons 1 to 3 map, so other numbers, such as the scroll buttons, give nullopt and
// on_button lets them pass.
std::optional<MouseButton> button_of(guint number) {
  switch (number) {
    case 1:
      return MouseButton::kLeft;
    case 2:
      return MouseButton::kMiddle;
    case 3:
      return MouseButton::kRight;
    default:
      return std::nullopt;
  }
}

// Keeps the icon's settings across docks. plug_ and area_ are rebuilt on each dock, while
// picture_, tooltip_, menu_ and visible_ carry over to the next plug.
class XEmbedTrayIcon final : public TrayPeer {
 public:
  // menu_ is null when the blueprint has no menu or it is not a GTK menu peer; picture_ stays
  // empty without an icon.
  XEmbedTrayIcon(GtkBackend& backend, const TraySpec& blueprint)
      : backend_(backend),
        id_(blueprint.id),
        menu_(dynamic_cast<GtkMenuPeer*>(blueprint.menu)),
        tooltip_(blueprint.tooltip) {
    if (blueprint.icon != nullptr) picture_ = pixbuf_from_rgba(*blueprint.icon);
  }

  ~XEmbedTrayIcon() override {
    // The root filter goes first, so an announce arriving later cannot reach this destroyed
    // object.
    if (watching_managers_) gdk_window_remove_filter(gdk_get_default_root_window(), guarded<&on_root_event>, this);
    undock();
  }

  // Drops any earlier plug, builds a plug holding a drawing area with handlers that carry this,
  // and realizes it. It then sends its window id to manager in a dock request.
  Result<void, BackendError> dock(Window manager) {
    undock();
    plug_ = retain_ref(GTK_PLUG(gtk_plug_new(0)));
    GtkWidget* plug = GTK_WIDGET(plug_.get());
    gtk_widget_set_size_request(plug, 22, 22);
    gtk_widget_add_events(plug, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                    GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
    area_ = retain_ref(gtk_drawing_area_new());
    gtk_container_add(GTK_CONTAINER(plug), area_.get());
    g_signal_connect(area_.get(), "draw", G_CALLBACK(guarded<&XEmbedTrayIcon::on_draw>), this);
    g_signal_connect(plug, "button-press-event", G_CALLBACK(guarded<&XEmbedTrayIcon::on_button>), this);
    g_signal_connect(plug, "button-release-event", G_CALLBACK(guarded<&XEmbedTrayIcon::on_button>), this);
    g_signal_connect(plug, "motion-notify-event", G_CALLBACK(guarded<&XEmbedTrayIcon::on_motion>), this);
    g_signal_connect(plug, "enter-notify-event", G_CALLBACK(guarded<&XEmbedTrayIcon::on_enter>), this);
    // Realizing creates the plug's X window, whose id is what the dock request carries.
    gtk_widget_realize(plug);

    Display* display = x_display();
    XClientMessageEvent message{};
    message.type = ClientMessage;
    message.window = manager;
    message.message_type = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
    message.format = 32;
    message.data.l[0] = CurrentTime;
    message.data.l[1] = kSystemTrayRequestDock;
    message.data.l[2] = static_cast<long>(gtk_plug_get_id(plug_.get()));
    // XSync makes the server process the send inside the trap, so an error such as the manager
    // window having vanished shows up as a nonzero pop rather than an asynchronous X error.
    gdk_x11_display_error_trap_push(gdk_display_get_default());
    XSendEvent(display, manager, False, NoEventMask, reinterpret_cast<XEvent*>(&message));
    XSync(display, False);
    if (gdk_x11_display_error_trap_pop(gdk_display_get_default()) != 0) {
      return Err(BackendError{"the XEmbed tray refused the dock request"});
    }
    gtk_widget_set_tooltip_text(plug, tooltip_ ? tooltip_->c_str() : nullptr);
    // Mapping an unembedded plug only marks it mapped for the embedder.
    gtk_widget_show_all(plug);
    // Applies the stored visibility, so an icon hidden before a re-dock stays hidden on the new
    // plug.
    gtk_widget_set_visible(plug, visible_);
    watch_managers();
    return {};
  }

  // A page-made icon's new settings. XEmbed trays show no title.
  Result<void, BackendError> update(const TraySpec& blueprint, bool visible) override {
    // Fails only when no plug has been built yet.
    if (!plug_) return Err(BackendError{"the tray icon is not docked"});
    menu_ = dynamic_cast<GtkMenuPeer*>(blueprint.menu);
    // A blueprint without an icon clears the picture, and on_draw then paints nothing.
    picture_ = blueprint.icon != nullptr ? pixbuf_from_rgba(*blueprint.icon) : GObjectRef<GdkPixbuf>();
    tooltip_ = blueprint.tooltip;
    visible_ = visible;
    GtkWidget* plug = GTK_WIDGET(plug_.get());
    gtk_widget_set_tooltip_text(plug, tooltip_ ? tooltip_->c_str() : nullptr);
    gtk_widget_set_visible(plug, visible);
    gtk_widget_queue_draw(area_.get());
    return {};
  }

  // Empty until the plug is both realized and embedded. The logical origin and size are multiplied
  // by the window's scale: at scale 2, a 22x22 plug at (100, 0) gives {200, 0, 44, 44}.
  std::optional<PhysicalRect> icon_rect() const override {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(plug_.get()));
    if (window == nullptr || !gtk_plug_get_embedded(plug_.get())) return std::nullopt;
    int x = 0;
    int y = 0;
    gdk_window_get_origin(window, &x, &y);
    const int scale = gdk_window_get_scale_factor(window);
    return PhysicalRect{x * scale, y * scale, static_cast<std::uint32_t>(gdk_window_get_width(window) * scale),
                        static_cast<std::uint32_t>(gdk_window_get_height(window) * scale)};
  }

  // Prefers the last recorded press, so GTK places the menu at the pointer using that event.
  // Without a press since the last dock, it falls back to the given point.
  void popup_menu(PhysicalPoint at) override {
    if (menu_ == nullptr) return;
    if (last_press_) {
      gtk_menu_popup_at_pointer(menu_->menu(), last_press_.get());
      return;
    }
    menu_->popup_at(at);
  }

 private:
  // Disconnects only the handlers whose data is this, then destroys the plug. Clearing the
  // references afterwards drops the last holds on the plug and area. last_press_ goes too, because
  // it belongs to the old plug's window.
  void undock() {
    if (!plug_) return;
    g_signal_handlers_disconnect_by_data(plug_.get(), this);
    g_signal_handlers_disconnect_by_data(area_.get(), this);
    // The tray drops an embedded window that goes away. (A plug whose tray
    // died has destroyed itself already; the references keep both objects
    // readable until here.)
    gtk_widget_destroy(GTK_WIDGET(plug_.get()));
    plug_ = {};
    area_ = {};
    last_press_.reset();
  }

  // Tray managers announce themselves to clients listening for structure
  // changes on the root window.
  void watch_managers() {
    // The flag keeps re-docks from adding the same root filter a second time.
    if (watching_managers_) return;
    GdkWindow* root = gdk_get_default_root_window();
    // ORs the mask into the root's current events, so masks other code set on the root window are
    // kept.
    gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_STRUCTURE_MASK));
    gdk_window_add_filter(root, guarded<&on_root_event>, this);
    watching_managers_ = true;
  }

  static GdkFilterReturn on_root_event(GdkXEvent* native, GdkEvent*, gpointer data) {
    // Every other root event passes through untouched; the handled one also returns CONTINUE so
    // GDK goes on processing it.
    if (!announces_xembed_tray(native)) return GDK_FILTER_CONTINUE;
    auto* self = static_cast<XEmbedTrayIcon*>(data);
    // The old plug went with the old tray's window; a new one docks. When
    // the new tray refuses it there is no icon until the next tray.
    (void)self->dock(static_cast<Window>(static_cast<const XEvent*>(native)->xclient.data.l[2]));
    return GDK_FILTER_CONTINUE;
  }

  // Does nothing without a host. Root coordinates are logical, so multiplying by the plug's scale
  // (1 while unrealized) gives physical pixels on the same basis as icon_rect.
  void report(TrayInput::Kind kind, MouseButton button, double x_root, double y_root) {
    BackendHost* host = backend_.host();
    if (host == nullptr) return;
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(plug_.get()));
    const int scale = window != nullptr ? gdk_window_get_scale_factor(window) : 1;
    TrayInput input;
    input.kind = kind;
    input.button = button;
    input.pointer = PhysicalPoint{x_root * scale, y_root * scale};
    input.icon_rect = icon_rect();
    host->on_tray_input(id_, input);
  }

  // Only a plain press is copied into last_press_ for popup_menu. A double click arrives as an
  // extra 2BUTTON_PRESS after ordinary presses, so it is reported besides them. Triple presses and
  // unmapped buttons return FALSE.
  static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<XEmbedTrayIcon*>(data);
    const auto button = button_of(event->button);
    if (!button) return FALSE;
    TrayInput::Kind kind;
    switch (event->type) {
      case GDK_BUTTON_PRESS:
        kind = TrayInput::Kind::kButtonDown;
        self->last_press_.reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
        break;
      case GDK_2BUTTON_PRESS:
        kind = TrayInput::Kind::kDoubleClick;
        break;
      case GDK_BUTTON_RELEASE:
        kind = TrayInput::Kind::kButtonUp;
        break;
      default:
        return FALSE;
    }
    self->report(kind, *button, event->x_root, event->y_root);
    return TRUE;
  }

  static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    // Returning FALSE leaves the motion to any other handler on the plug.
    static_cast<XEmbedTrayIcon*>(data)->report(TrayInput::Kind::kMotion, MouseButton::kLeft, event->x_root,
                                               event->y_root);
    return FALSE;
  }

  // The pointer arriving is a movement onto the icon. Crossings made by a
  // grab or its end (the menu opening or closing) are no movement; leaving
  // needs no report: the core finds the pointer outside on its next check.
  static gboolean on_enter(GtkWidget*, GdkEventCrossing* event, gpointer data) {
    if (event->mode != GDK_CROSSING_NORMAL) return FALSE;
    static_cast<XEmbedTrayIcon*>(data)->report(TrayInput::Kind::kMotion, MouseButton::kLeft, event->x_root,
                                               event->y_root);
    return FALSE;
  }

  // Scales the picture to the largest square that fits and centres it, so in a 22x30 area the side
  // is 22 and the offset is (0, 4). It returns FALSE when nothing is painted.
  static gboolean on_draw(GtkWidget* widget, cairo_t* cairo, gpointer data) {
    auto* self = static_cast<XEmbedTrayIcon*>(data);
    if (!self->picture_) return FALSE;
    const int width = gtk_widget_get_allocated_width(widget);
    const int height = gtk_widget_get_allocated_height(widget);
    const int side = width < height ? width : height;
    if (side <= 0) return FALSE;
    // gdk_pixbuf_scale_simple returns a new reference, which adopt_ref takes over and releases
    // when scaled goes out of scope.
    auto scaled = adopt_ref(gdk_pixbuf_scale_simple(self->picture_.get(), side, side, GDK_INTERP_BILINEAR));
    if (!scaled) return FALSE;
    gdk_cairo_set_source_pixbuf(cairo, scaled.get(), (width - side) / 2.0, (height - side) / 2.0);
    cairo_paint(cairo);
    return TRUE;
  }

  GtkBackend& backend_;
  std::string id_;
  // Not owned here; it is taken from the blueprint on construction and on each update.
  GtkMenuPeer* menu_;
  GObjectRef<GdkPixbuf> picture_;
  std::optional<std::string> tooltip_;
  bool visible_ = true;
  bool watching_managers_ = false;
  GObjectRef<GtkPlug> plug_;
  GObjectRef<GtkWidget> area_;  // inside plug_
  // Copy of the latest plain button press on the current plug, cleared by undock.
  std::unique_ptr<GdkEvent, GdkEventFree> last_press_;
};

}  // namespace

// True only with an X display and an owner of this screen's tray selection.
bool xembed_tray_present() { return tray_manager() != None; }

// Matches only a MANAGER client message whose data.l[1] is this screen's tray selection atom;
// without an X display the answer is false.
bool announces_xembed_tray(GdkXEvent* native) {
  const auto* event = static_cast<const XEvent*>(native);
  if (event->type != ClientMessage) return false;
  Display* display = x_display();
  const XClientMessageEvent& message = event->xclient;
  return display != nullptr && message.message_type == XInternAtom(display, "MANAGER", False) &&
         static_cast<Atom>(message.data.l[1]) == tray_selection(display);
}

// Fails before building anything when no manager exists. When the dock fails, icon goes out of
// scope and its destructor undocks the plug.
Result<std::unique_ptr<TrayPeer>, BackendError> make_xembed_tray_icon(GtkBackend& backend, const TraySpec& blueprint) {
  const Window manager = tray_manager();
  if (manager == None) return Err(BackendError{"no XEmbed tray"});
  auto icon = std::make_unique<XEmbedTrayIcon>(backend, blueprint);
  auto docked = icon->dock(manager);
  if (!docked) return Err(std::move(docked).error());
  return std::unique_ptr<TrayPeer>(std::move(icon));
}

}  // namespace trellis::backend::gtk
