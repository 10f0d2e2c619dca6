#pragma once
// Word of trays that appear while the program runs: an XEmbed tray that
// announces itself, a StatusNotifierWatcher that gets a new owner, and a
// watcher that reports a host. Icons made without a tray dock on this word;
// StatusNotifierItems register again with a new watcher. Whether a tray is
// there now is asked of the roads themselves (tray_icon.h), not kept here.

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "trellis/backend/gtk/glib_holders.h"

namespace trellis::backend::gtk {

inline constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
inline constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// The process's one session-bus connection, which every StatusNotifierItem
// shares; null without a session bus.
GObjectRef<GDBusConnection> shared_session_bus();
// Whether a Properties.Get answer, "(v)", holds boolean true.
bool reads_true(GVariant* answer);

enum class TrayNews : std::uint8_t {
  kXEmbedTray,              // a tray took the XEmbed selection
  kStatusNotifierWatcher,   // a watcher took the watcher's name
  kStatusNotifierHost,      // the watcher says a host is registered
};

class TrayHosts {
 public:
  using Listener = std::function<void(TrayNews)>;
  using ListenerId = std::uint64_t;

  TrayHosts();
  TrayHosts(const TrayHosts&) = delete;
  TrayHosts& operator=(const TrayHosts&) = delete;
  ~TrayHosts();

  // Listeners are called on the loop thread, from an idle turn of their
  // own, never from inside the native event that brought the news; one
  // may add or remove listeners (itself too) while it is called.
  ListenerId listen(Listener listener);
  void unlisten(ListenerId id);

 private:
  void tell(TrayNews news);
  void ask_whether_a_host_is_registered();
  static gboolean on_idle(gpointer data);
  static GdkFilterReturn on_root_event(GdkXEvent* native, GdkEvent* event, gpointer data);
  static void on_watcher_appeared(GDBusConnection* bus, const gchar* name, const gchar* owner, gpointer data);
  static void on_watcher_vanished(GDBusConnection* bus, const gchar* name, gpointer data);
  static void on_host_signal(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* interface,
                             const gchar* signal, GVariant* parameters, gpointer data);
  static void on_host_answer(GObject* source, GAsyncResult* result, gpointer data);

  GObjectRef<GDBusConnection> bus_;  // null without a session bus
  GObjectRef<GCancellable> cancellable_;
  guint watch_ = 0;
  guint host_signals_ = 0;
  std::string watcher_owner_;  // empty while the watcher's name has none
  ListenerId next_id_ = 1;
  std::map<ListenerId, Listener> listeners_;
  std::vector<TrayNews> pending_;
  guint idle_ = 0;
};

}  // namespace trellis::backend::gtk
