/*
 * Drives the session's StatusNotifierWatcher and its items from the test by running `gdbus call
 * --session` for each request and reading what it prints. Watcher calls go to its fixed name and
 * path through call_watcher; item calls split an item's listed form into bus name and object path,
 * and reach the menu by first reading the item's Menu property. Printed results are taken apart by
 * finding quoted texts, and a failed call comes back as text starting with "failed: ".
 */
#include "tests/desktop/status_notifier_host.h"

#include <algorithm>
#include <sstream>

#include "tests/desktop/desktop_session.h"

namespace quillmoor::desktop_test {
namespace {

std::string call_watcher(const std::string& interface, const std::string& method,
                         const std::vector<std::string>& args = {}) {
  std::vector<std::string> call{"--dest", "org.kde.StatusNotifierWatcher", "--object-path", "/StatusNotifierWatcher",
                                "--method", interface + "." + method};
  call.insert(call.end(), args.begin(), args.end());
  return gdbus(call);
}

// The quoted texts of a gdbus print, in order: "(['a', 'b'],)" gives a, b.
std::vector<std::string> quoted(const std::string& printed) {
  std::vector<std::string> texts;
  // Each text runs from one quote to the next and the search resumes past the closing quote, so
  // the quote between two texts is never taken as an opening; an unmatched last quote is dropped.
  for (auto open = printed.find('\''); open != std::string::npos; open = printed.find('\'', open + 1)) {
    const auto close = printed.find('\'', open + 1);
    if (close == std::string::npos) break;
    texts.push_back(printed.substr(open + 1, close - open - 1));
    open = close;
  }
  return texts;
}

}  // namespace

std::string gdbus(const std::vector<std::string>& call) {
  std::vector<std::string> argv{"gdbus", "call", "--session"};
  argv.insert(argv.end(), call.begin(), call.end());
  const auto result = run_command(argv);
  return result.status == 0 ? result.out : "failed: " + result.out;
}

std::string printed_items() {
  return call_watcher("org.freedesktop.DBus.Properties", "Get",
                      {"org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"});
}

std::vector<std::string> registered_items() {
  const std::string printed = printed_items();
  // A failed call gives no items rather than the quoted pieces of gdbus's error text.
  if (printed.starts_with("failed: ")) return {};
  return quoted(printed);
}

std::string registered_service() {
  const auto items = registered_items();
  // The watcher appends items as they register, so the last one is the newest.
  return items.empty() ? "" : items.back();
}

std::string call_item(const std::string& item, ItemObject object, const std::string& method,
                      const std::vector<std::string>& args) {
  // ":1.7/StatusNotifierItem/2" splits into bus name ":1.7" and path "/StatusNotifierItem/2".
  const std::string bus_name = item.substr(0, item.find('/'));
  std::string path = item.substr(bus_name.size());
  if (object == ItemObject::kMenu) {
    // "(<objectpath '/StatusNotifierItem/2/Menu'>,)"
    const auto menu = quoted(item_property(item, "Menu"));
    path = menu.empty() ? "/no/menu" : menu.front();
  }
  std::vector<std::string> call{"--dest", bus_name, "--object-path", path, "--method", method};
  call.push_back("--");  // "-1" is an argument, not an option
  call.insert(call.end(), args.begin(), args.end());
  return gdbus(call);
}

std::string item_property(const std::string& item, const std::string& name) {
  const std::string printed = call_item(item, ItemObject::kItem, "org.freedesktop.DBus.Properties.Get",
                                        {"org.kde.StatusNotifierItem", name});
  // Drops gdbus's trailing newlines: "(<'Active'>,)\n" gives "(<'Active'>,)"; output of newlines
  // only gives an empty string.
  return printed.substr(0, printed.find_last_not_of('\n') + 1);
}

std::vector<std::string> take_item_signals() {
  const std::string printed = call_watcher("org.quillmoor.TestHost", "TakeItemSignals");
  // ('...',), or ("...",) when the text holds a single quote.
  const auto open = printed.find_first_of("'\"");
  // The closing quote is the last one of the same kind, so quotes of the other kind inside the
  // text are kept; a lone quote gives the unreadable result, and an empty take, "('',)", gives no
  // signals.
  const auto close = open == std::string::npos ? open : printed.rfind(printed[open]);
  if (open == std::string::npos || close == open) return {"unreadable: " + printed};
  std::vector<std::string> heard;
  std::istringstream joined(printed.substr(open + 1, close - open - 1));
  for (std::string signal; std::getline(joined, signal, ';');) heard.push_back(signal);
  // Sorting lets a test compare the signals without depending on the order they arrived in.
  std::sort(heard.begin(), heard.end());
  return heard;
}

bool set_host_registered(bool registered) {
  return !call_watcher("org.quillmoor.TestHost", "SetHostRegistered", {registered ? "true" : "false"})
              .starts_with("failed: ");
}

std::size_t bus_connections_of(pid_t pid) {
  const auto names = quoted(gdbus({"--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                                   "--method", "org.freedesktop.DBus.ListNames"}));
  std::size_t connections = 0;
  for (const std::string& name : names) {
    // Only unique names, which start with ':', are asked about, so a connection that also owns
    // well-known names is counted once.
    if (!name.starts_with(":")) continue;
    const std::string owner = gdbus({"--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                                     "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", name});
    // Compares with gdbus's exact print, such as "(uint32 4242,)\n"; a failed call prints "failed:
    // " first and never matches.
    if (owner == "(uint32 " + std::to_string(pid) + ",)\n") ++connections;
  }
  return connections;
}

}  // namespace quillmoor::desktop_test
