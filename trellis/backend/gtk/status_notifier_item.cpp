// The StatusNotifierItem road to a tray: an item on the session bus that a
// host shows, registered with org.kde.StatusNotifierWatcher, its menu
// exported over com.canonical.dbusmenu. Hosts report activations with a
// position only: no hover, no icon geometry. A change of a setting reaches
// the host as the property's New* signal (LayoutUpdated for the menu), sent
// only when the value the host reads changed.
//
// Every item lives on the process's one session-bus connection, each under
// an object path of its own, and registers by that path: the watcher then
// knows it by the connection's unique name and the path. A watcher that
// starts again (a panel restarting) is told of every item again.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "trellis/app/rgba_image.h"
#include "trellis/backend/gtk/c_entry.h"
#include "trellis/backend/gtk/dbus_menu.h"
#include "trellis/backend/gtk/glib_holders.h"
#include "trellis/backend/gtk/gtk_backend.h"
#include "trellis/backend/gtk/gtk_menu.h"
#include "trellis/backend/gtk/menu_tree.h"
#include "trellis/backend/gtk/tray_hosts.h"
#include "trellis/backend/gtk/tray_icon.h"

namespace trellis::backend::gtk {
namespace {

constexpr const char* kItemPathPrefix = "/StatusNotifierItem/";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

constexpr const char* kItemXml = R"xml(<node><interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/><signal name="NewIcon"/><signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
</interface></node>)xml";

constexpr const char* kMenuXml = R"xml(<node><interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
    <arg name="parentId" type="i" direction="in"/><arg name="recursionDepth" type="i" direction="in"/>
    <arg name="propertyNames" type="as" direction="in"/>
    <arg name="revision" type="u" direction="out"/><arg name="layout" type="(ia{sv}av)" direction="out"/>
  </method>
  <method name="GetGroupProperties">
    <arg name="ids" type="ai" direction="in"/><arg name="propertyNames" type="as" direction="in"/>
    <arg name="properties" type="a(ia{sv})" direction="out"/>
  </method>
  <method name="GetProperty">
    <arg name="id" type="i" direction="in"/><arg name="name" type="s" direction="in"/>
    <arg name="value" type="v" direction="out"/>
  </method>
  <method name="Event">
    <arg name="id" type="i" direction="in"/><arg name="eventId" type="s" direction="in"/>
    <arg name="data" type="v" direction="in"/><arg name="timestamp" type="u" direction="in"/>
  </method>
  <method name="EventGroup">
    <arg name="events" type="a(isvu)" direction="in"/><arg name="idErrors" type="ai" direction="out"/>
  </method>
  <method name="AboutToShow"><arg name="id" type="i" direction="in"/><arg name="needUpdate" type="b" direction="out"/></method>
  <method name="AboutToShowGroup">
    <arg name="ids" type="ai" direction="in"/>
    <arg name="updatesNeeded" type="ai" direction="out"/><arg name="idErrors" type="ai" direction="out"/>
  </method>
  <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
  <signal name="ItemsPropertiesUpdated">
    <arg name="updatedProps" type="a(ia{sv})"/><arg name="removedProps" type="a(ias)"/>
  </signal>
</interface></node>)xml";

// The picture as the protocol wants it: ARGB32 in network byte order.
GVariant* icon_pixmaps(const app::RgbaImage* icon) {
  GVariantBuilder pixmaps;
  g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
  if (icon != nullptr && icon->pixels().size() == std::size_t{icon->width()} * icon->height() * 4 &&
      icon->width() > 0) {
    const auto rgba = icon->pixels();
    std::string argb(rgba.size(), '\0');
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
      argb[i] = static_cast<char>(rgba[i + 3]);
      argb[i + 1] = static_cast<char>(rgba[i]);
      argb[i + 2] = static_cast<char>(rgba[i + 1]);
      argb[i + 3] = static_cast<char>(rgba[i + 2]);
    }
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&pixmaps, "(ii@ay)", static_cast<gint32>(icon->width()),
                          static_cast<gint32>(icon->height()), bytes);
  }
  return g_variant_builder_end(&pixmaps);
}

// The tooltip as hosts read it: (icon name, pixmaps, title, description).
// The text is the title: that is the line every host shows, where some show
// the description only beneath a title and others not at all. No picture of
// its own: hosts then show the item's icon.
GVariant* tool_tip(const std::optional<std::string>& text) {
  return g_variant_new("(s@a(iiay)ss)", "", icon_pixmaps(nullptr), text.value_or("").c_str(), "");
}

const char* status_of(bool visible) { return visible ? "Active" : "Passive"; }

std::vector<std::string> strings_of(GVariantIter* iter) {
  std::vector<std::string> strings;
  const gchar* text = nullptr;
  while (g_variant_iter_next(iter, "&s", &text)) strings.emplace_back(text);
  return strings;
}

GVariant* no_ids() { return g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0); }

std::atomic<unsigned> g_item_count{0};

struct NodeInfoUnref {
  void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
};
using NodeInfo = std::unique_ptr<GDBusNodeInfo, NodeInfoUnref>;

class StatusNotifierIcon final : public TrayPeer {
 public:
  StatusNotifierIcon(GtkBackend& backend, const TraySpec& blueprint, GObjectRef<GDBusConnection> bus)
      : backend_(backend),
        id_(blueprint.id),
        title_(blueprint.title.value_or("")),
        peer_(dynamic_cast<GtkMenuPeer*>(blueprint.menu)),
        menu_(peer_, 1),
        bus_(std::move(bus)),
        item_path_(kItemPathPrefix + std::to_string(++g_item_count)),
        menu_path_(item_path_ + "/Menu"),
        pixmaps_(icon_pixmaps(blueprint.icon)),
        tool_tip_(tool_tip(blueprint.tooltip)),
        layout_(full_layout()) {}

  ~StatusNotifierIcon() override {
    if (listening_) backend_.tray_hosts().unlisten(listener_);
    // The connection stays for the other items, so the watcher keeps this
    // one listed until the process ends; a passive item is one that hosts
    // may put out of sight.
    if (registered_ && visible_) {
      emit(item_path_.c_str(), kItemInterface, "NewStatus", g_variant_new("(s)", status_of(false)));
    }
    if (item_object_ != 0) g_dbus_connection_unregister_object(bus_.get(), item_object_);
    if (menu_object_ != 0) g_dbus_connection_unregister_object(bus_.get(), menu_object_);
  }

  Result<void, BackendError> publish() {
    GErrorHolder item_error;
    GErrorHolder menu_error;
    const NodeInfo item_info(g_dbus_node_info_new_for_xml(kItemXml, nullptr));
    const NodeInfo menu_info(g_dbus_node_info_new_for_xml(kMenuXml, nullptr));
    item_object_ = g_dbus_connection_register_object(bus_.get(), item_path_.c_str(), item_info->interfaces[0],
                                                     &kItemVtable, this, nullptr, item_error.out());
    if (item_object_ == 0) return Err(BackendError{"cannot export the item: " + item_error.message()});
    menu_object_ = g_dbus_connection_register_object(bus_.get(), menu_path_.c_str(), menu_info->interfaces[0],
                                                     &kMenuVtable, this, nullptr, menu_error.out());
    if (menu_object_ == 0) return Err(BackendError{"cannot export the item's menu: " + menu_error.message()});

    GErrorHolder error;
    auto registered = GVariantRef::adopt(g_dbus_connection_call_sync(
        bus_.get(), kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
        g_variant_new("(s)", item_path_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr,
        error.out()));
    if (!registered) return Err(BackendError{"the StatusNotifierWatcher refused the item: " + error.message()});
    registered_ = true;
    listener_ = backend_.tray_hosts().listen([this](TrayNews news) {
      if (news == TrayNews::kStatusNotifierWatcher) register_again();
    });
    listening_ = true;
    return {};
  }

  // Takes every setting at once, then tells the host of those whose
  // exported value changed. The caller frees the previous menu after this
  // returns: from here on only the new one is read.
  Result<void, BackendError> update(const TraySpec& blueprint, bool visible) override {
    if (g_dbus_connection_is_closed(bus_.get())) return Err(BackendError{"the session bus connection is closed"});

    const std::string title = blueprint.title.value_or("");
    const bool title_changed = title != title_;
    title_ = title;

    GVariantRef pixmaps(icon_pixmaps(blueprint.icon));
    const bool icon_changed = !g_variant_equal(pixmaps.get(), pixmaps_.get());
    pixmaps_ = std::move(pixmaps);

    GVariantRef tip(tool_tip(blueprint.tooltip));
    const bool tool_tip_changed = !g_variant_equal(tip.get(), tool_tip_.get());
    tool_tip_ = std::move(tip);

    const bool status_changed = visible != visible_;
    visible_ = visible;

    // The same entries under the same ids are the same menu to a host, even
    // from a new peer.
    auto* peer = dynamic_cast<GtkMenuPeer*>(blueprint.menu);
    DbusMenu previous = std::move(menu_);
    menu_ = DbusMenu(peer, previous.first_id());
    GVariantRef layout(full_layout());
    const bool menu_changed = !g_variant_equal(layout.get(), layout_.get());
    if (menu_changed) {
      menu_ = DbusMenu(peer, previous.first_id_after(menu_.size()));
      layout = GVariantRef(full_layout());
      ++revision_;
    }
    peer_ = peer;
    layout_ = std::move(layout);

    const char* item = item_path_.c_str();
    if (title_changed) emit(item, kItemInterface, "NewTitle", nullptr);
    if (icon_changed) emit(item, kItemInterface, "NewIcon", nullptr);
    if (tool_tip_changed) emit(item, kItemInterface, "NewToolTip", nullptr);
    if (status_changed) emit(item, kItemInterface, "NewStatus", g_variant_new("(s)", status_of(visible_)));
    if (menu_changed) {
      emit(menu_path_.c_str(), kMenuInterface, "LayoutUpdated", g_variant_new("(ui)", revision_, 0));
    }
    return {};
  }

  std::optional<PhysicalRect> icon_rect() const override { return std::nullopt; }

  void popup_menu(PhysicalPoint at) override {
    if (peer_ == nullptr) return;
    peer_->popup_at(at);
  }

 private:
  // A new watcher knows no item yet. No answer is awaited: a watcher that
  // refuses leaves the item as unshown as a missing one would.
  void register_again() {
    g_dbus_connection_call(bus_.get(), kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", item_path_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000,
                           nullptr, nullptr, nullptr);
  }

  // A host that misses a signal still reads the new value the next time it
  // asks: a failed send is no failure of the update.
  void emit(const char* path, const char* interface, const char* signal, GVariant* arguments) {
    g_dbus_connection_emit_signal(bus_.get(), nullptr, path, interface, signal, arguments, nullptr);
  }

  // What an update compares: the whole tree with every property.
  GVariant* full_layout() const { return menu_.layout(0, -1, {}); }

  // A host's click on an item does what choosing its widget does; a check
  // item flips first, so that the host shows the new state at once. The
  // host may end this icon's menu once told: nothing is read after.
  void click(gint32 id) {
    const MenuItemSpec* item = menu_.item(id);
    if (item == nullptr || !item->enabled) return;
    if (item->kind == MenuItemSpec::Kind::kCheck) {
      const bool checked = menu_.toggle(id).value_or(false);
      layout_ = GVariantRef(full_layout());
      GVariantBuilder state;
      g_variant_builder_init(&state, G_VARIANT_TYPE("a{sv}"));
      g_variant_builder_add(&state, "{sv}", "toggle-state", g_variant_new_int32(checked ? 1 : 0));
      GVariantBuilder updated;
      g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
      g_variant_builder_add(&updated, "(i@a{sv})", id, g_variant_builder_end(&state));
      emit(menu_path_.c_str(), kMenuInterface, "ItemsPropertiesUpdated",
           g_variant_new("(@a(ia{sv})@a(ias))", g_variant_builder_end(&updated),
                         g_variant_new_array(G_VARIANT_TYPE("(ias)"), nullptr, 0)));
    }
    choose_item(backend_, *item);
  }

  // A host's activation is a press and release at the given position; the
  // position stands in for the icon's rectangle, which the host never tells.
  void report(TrayInput::Kind kind, MouseButton button, gint32 x, gint32 y) {
    BackendHost* host = backend_.host();
    if (host == nullptr) return;
    TrayInput input;
    input.kind = kind;
    input.button = button;
    input.pointer = PhysicalPoint{static_cast<double>(x), static_cast<double>(y)};
    input.icon_rect = PhysicalRect{x, y, 1, 1};
    host->on_tray_input(id_, input);
  }

  static void on_item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StatusNotifierIcon*>(data);
    const std::string name = method;
    gint32 x = 0;
    gint32 y = 0;
    if (name != "Scroll") g_variant_get(parameters, "(ii)", &x, &y);
    // Answer first: the listeners may take their time, the host must not.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (name == "Activate") {
      self->report(TrayInput::Kind::kButtonDown, MouseButton::kLeft, x, y);
      self->report(TrayInput::Kind::kButtonUp, MouseButton::kLeft, x, y);
    } else if (name == "SecondaryActivate") {
      self->report(TrayInput::Kind::kButtonDown, MouseButton::kMiddle, x, y);
      self->report(TrayInput::Kind::kButtonUp, MouseButton::kMiddle, x, y);
    } else if (name == "ContextMenu") {
      self->report(TrayInput::Kind::kButtonDown, MouseButton::kRight, x, y);
    }
  }

  static GVariant* on_item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                    GError**, gpointer data) {
    auto* self = static_cast<StatusNotifierIcon*>(data);
    const std::string name = property;
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(("trellis-" + self->id_).c_str());
    if (name == "Title") return g_variant_new_string(self->title_.c_str());
    if (name == "Status") return g_variant_new_string(status_of(self->visible_));
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconName") return g_variant_new_string("");
    if (name == "IconPixmap") return g_variant_ref(self->pixmaps_.get());
    if (name == "ToolTip") return g_variant_ref(self->tool_tip_.get());
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (name == "Menu") return g_variant_new_object_path(self->menu_path_.c_str());
    return nullptr;
  }

  static void on_menu_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StatusNotifierIcon*>(data);
    const DbusMenu& menu = self->menu_;
    const std::string name = method;
    const auto unknown_id = [&](gint32 id) {
      g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error.UnknownId",
                                                 ("no menu item " + std::to_string(id)).c_str());
    };
    if (name == "GetLayout") {
      gint32 parent = 0;
      gint32 depth = -1;
      GVariantIter* names = nullptr;
      g_variant_get(parameters, "(iias)", &parent, &depth, &names);
      const auto wanted = strings_of(names);
      g_variant_iter_free(names);
      GVariant* layout = menu.layout(parent, depth, wanted);
      if (layout == nullptr) return unknown_id(parent);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", self->revision_, layout));
    } else if (name == "GetGroupProperties") {
      GVariantIter* ids = nullptr;
      GVariantIter* names = nullptr;
      g_variant_get(parameters, "(aias)", &ids, &names);
      const auto wanted = strings_of(names);
      g_variant_iter_free(names);
      GVariantBuilder answer;
      g_variant_builder_init(&answer, G_VARIANT_TYPE("a(ia{sv})"));
      gint32 id = 0;
      while (g_variant_iter_next(ids, "i", &id)) {
        if (menu.has(id)) g_variant_builder_add(&answer, "(i@a{sv})", id, menu.properties(id, wanted));
      }
      g_variant_iter_free(ids);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&answer)));
    } else if (name == "GetProperty") {
      gint32 id = 0;
      const gchar* property = nullptr;
      g_variant_get(parameters, "(i&s)", &id, &property);
      if (!menu.has(id)) return unknown_id(id);
      GVariantRef all(menu.properties(id, {}));
      GVariant* value = g_variant_lookup_value(all.get(), property, nullptr);
      if (value == nullptr) {
        g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error", "no such property");
        return;
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
      g_variant_unref(value);
    } else if (name == "Event") {
      gint32 id = 0;
      const gchar* event = nullptr;
      g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
      if (!menu.has(id)) return unknown_id(id);
      const bool clicked = std::string(event) == "clicked";
      // Answer first: the listeners may take their time, the host must not.
      g_dbus_method_invocation_return_value(invocation, nullptr);
      if (clicked) self->click(id);
    } else if (name == "EventGroup") {
      GVariantIter* events = nullptr;
      g_variant_get(parameters, "(a(isvu))", &events);
      std::vector<gint32> clicks;
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      gint32 id = 0;
      const gchar* event = nullptr;
      while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
        if (!menu.has(id)) {
          g_variant_builder_add(&errors, "i", id);
        } else if (std::string(event) == "clicked") {
          clicks.push_back(id);
        }
      }
      g_variant_iter_free(events);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
      for (gint32 clicked : clicks) self->click(clicked);
    } else if (name == "AboutToShow") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (name == "AboutToShowGroup") {
      GVariantIter* ids = nullptr;
      g_variant_get(parameters, "(ai)", &ids);
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      gint32 id = 0;
      while (g_variant_iter_next(ids, "i", &id)) {
        if (!menu.has(id)) g_variant_builder_add(&errors, "i", id);
      }
      g_variant_iter_free(ids);
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(@ai@ai)", no_ids(), g_variant_builder_end(&errors)));
    } else {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
  }

  static GVariant* on_menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                    GError**, gpointer) {
    const std::string name = property;
    if (name == "Version") return g_variant_new_uint32(3);
    if (name == "TextDirection") return g_variant_new_string("ltr");
    if (name == "Status") return g_variant_new_string("normal");
    if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    return nullptr;
  }

  static constexpr GDBusInterfaceVTable kItemVtable{guarded<&on_item_call>, guarded<&on_item_property>, nullptr, {}};
  static constexpr GDBusInterfaceVTable kMenuVtable{guarded<&on_menu_call>, guarded<&on_menu_property>, nullptr, {}};

  GtkBackend& backend_;
  std::string id_;
  std::string title_;
  GtkMenuPeer* peer_;
  DbusMenu menu_;
  GObjectRef<GDBusConnection> bus_;
  std::string item_path_;
  std::string menu_path_;
  // What the host reads, kept as sent so that an update can tell a change.
  GVariantRef pixmaps_;
  GVariantRef tool_tip_;
  GVariantRef layout_;
  guint32 revision_ = 1;
  bool visible_ = true;
  guint item_object_ = 0;
  guint menu_object_ = 0;
  bool registered_ = false;
  bool listening_ = false;
  TrayHosts::ListenerId listener_ = 0;
};

}  // namespace

// Without an owner of the watcher's name the call fails at once: the bus
// starts no watcher for it.
bool status_notifier_host_present() {
  auto bus = shared_session_bus();
  if (!bus) return false;
  GErrorHolder error;
  auto answer = GVariantRef::adopt(g_dbus_connection_call_sync(
      bus.get(), kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, error.out()));
  return answer && reads_true(answer.get());
}

Result<std::unique_ptr<TrayPeer>, BackendError> make_status_notifier_icon(GtkBackend& backend, const TraySpec& blueprint) {
  auto bus = shared_session_bus();
  if (!bus) return Err(BackendError{"no session bus"});
  auto icon = std::make_unique<StatusNotifierIcon>(backend, blueprint, std::move(bus));
  auto published = icon->publish();
  if (!published) return Err(std::move(published).error());
  return std::unique_ptr<TrayPeer>(std::move(icon));
}

}  // namespace trellis::backend::gtk
