#pragma once
// The test's side of a StatusNotifierItem host, over gdbus: the items the
// session's watcher (sni_watcher.cpp) lists, calls to an item and to its
// menu, and the signals the watcher heard from items.
//
//   const std::string item = registered_items().back();
//   call_item(item, ItemObject::kMenu, "com.canonical.dbusmenu.Event", {"1", "clicked", "<''>", "0"});

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace quillmoor::desktop_test {

// `gdbus call --session` with `call`: what it prints, or "failed: " and
// that when it fails.
std::string gdbus(const std::vector<std::string>& call);

// The watcher's list as gdbus prints it, for messages.
std::string printed_items();
// Each item the watcher lists, in registration order, as it lists it: the
// bus name and then the object path (":1.7/StatusNotifierItem/2").
std::vector<std::string> registered_items();
// The item registered last, empty when there is none.
std::string registered_service();

enum class ItemObject { kItem, kMenu };
// Calls a method of the item's own object, or of the menu its Menu
// property names.
std::string call_item(const std::string& item, ItemObject object, const std::string& method,
                      const std::vector<std::string>& args);
// A property of the item as gdbus prints it: "(<'Active'>,)".
std::string item_property(const std::string& item, const std::string& name);

// The signals the watcher heard from items since it was last asked, sorted:
// {"LayoutUpdated 2 0", "NewStatus Passive"}.
std::vector<std::string> take_item_signals();
// Tells the watcher whether a host is registered, as a host that starts or
// ends would.
bool set_host_registered(bool registered);

// How many connections to the session bus process `pid` holds.
std::size_t bus_connections_of(pid_t pid);

}  // namespace quillmoor::desktop_test
