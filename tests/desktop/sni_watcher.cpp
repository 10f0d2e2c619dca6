// A minimal org.kde.StatusNotifierWatcher for the desktop tests: records the
// items that register, each as its bus name followed by its object path
// (":1.7/StatusNotifierItem/2"; a bare name for one registered by name), and
// drops them when their bus name goes. The test plays the host itself
// through gdbus; the watcher hears the items' signals as a host would and
// hands them to the test (TakeItemSignals). With --no-host it starts with no
// host registered, until the test says otherwise (SetHostRegistered); with
// --refuse it refuses every item.
#include <gio/gio.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr const char* kXml = R"xml(<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
</interface>
<interface name="org.quillmoor.TestHost">
  <method name="TakeItemSignals"><arg name="signals" type="s" direction="out"/></method>
  <method name="SetHostRegistered"><arg name="registered" type="b" direction="in"/></method>
</interface></node>)xml";

std::vector<std::string> g_items;
std::set<std::string> g_watched;  // the bus names of the items
bool g_host_registered = true;
bool g_refuse = false;
// Each signal of an item or its menu in arrival order, until the test takes
// them: the name and its arguments, strings bare ("NewStatus Passive",
// "LayoutUpdated 2 0").
std::vector<std::string> g_signals;

void on_item_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                    GVariant* parameters, gpointer) {
  std::string heard = signal;
  for (gsize i = 0; i < g_variant_n_children(parameters); ++i) {
    GVariant* argument = g_variant_get_child_value(parameters, i);
    if (g_variant_is_of_type(argument, G_VARIANT_TYPE_STRING)) {
      heard += std::string(" ") + g_variant_get_string(argument, nullptr);
    } else {
      gchar* printed = g_variant_print(argument, FALSE);
      heard += std::string(" ") + printed;
      g_free(printed);
    }
    g_variant_unref(argument);
  }
  g_signals.push_back(heard);
}

void on_vanished(GDBusConnection*, const gchar* name, gpointer) {
  const std::string gone = name;
  std::erase_if(g_items, [&](const std::string& item) { return item == gone || item.starts_with(gone + "/"); });
}

void on_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (std::string(method) == "TakeItemSignals") {
    // Joined by ';': the test reads gdbus's print of one string.
    std::string taken;
    for (const std::string& signal : g_signals) taken += (taken.empty() ? "" : ";") + signal;
    g_signals.clear();
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", taken.c_str()));
    return;
  }
  if (std::string(method) == "SetHostRegistered") {
    gboolean registered = FALSE;
    g_variant_get(parameters, "(b)", &registered);
    g_host_registered = registered != FALSE;
    g_dbus_connection_emit_signal(
        bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
        g_host_registered ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered", nullptr, nullptr);
  }
  if (std::string(method) == "RegisterStatusNotifierItem" && g_refuse) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.quillmoor.TestHost.Refused", "no items today");
    return;
  }
  if (std::string(method) == "RegisterStatusNotifierItem") {
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    const std::string name = service[0] == '/' ? sender : service;
    const std::string item = service[0] == '/' ? name + service : name;
    if (std::find(g_items.begin(), g_items.end(), item) == g_items.end()) g_items.push_back(item);
    if (g_watched.insert(name).second) {
      g_bus_watch_name_on_connection(bus, name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr, &on_vanished,
                                     nullptr, nullptr);
    }
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                      gpointer) {
  const std::string name = property;
  if (name == "RegisteredStatusNotifierItems") {
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    for (const std::string& item : g_items) g_variant_builder_add(&items, "s", item.c_str());
    return g_variant_builder_end(&items);
  }
  if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(g_host_registered);
  return g_variant_new_int32(0);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--no-host") g_host_registered = false;
    if (std::string(argv[i]) == "--refuse") g_refuse = true;
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return 1;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
  static const GDBusInterfaceVTable vtable{&on_call, &on_property, nullptr, {}};
  for (int i = 0; i < 2; ++i) {
    g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[i], &vtable, nullptr, nullptr,
                                      nullptr);
  }
  for (const char* interface : {"org.kde.StatusNotifierItem", "com.canonical.dbusmenu"}) {
    g_dbus_connection_signal_subscribe(bus, nullptr, interface, nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                       &on_item_signal, nullptr, nullptr);
  }
  g_bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                               nullptr, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);  // until the test ends this process
  return 0;
}
