/*
 * Gathers news that a tray has appeared and hands it to listeners on a later idle turn. The
 * constructor records the watcher name's current owner, watches that name for new owners,
 * subscribes to the watcher's signals and filters X events on the root window. Each of these
 * sources calls tell, which queues the news and schedules one idle source; on_idle drains the
 * queue and calls each listener still registered. A new watcher owner also starts an asynchronous
 * property query, and a true answer is reported as host news. The destructor removes the filter,
 * cancels a pending query and drops the watch, the subscription and the idle source.
 */
#include "trellis/backend/gtk/tray_hosts.h"

#include <gdk/gdk.h>

#include <utility>

#include "trellis/backend/gtk/c_entry.h"
#include "trellis/backend/gtk/tray_icon.h"

namespace trellis::backend::gtk {

// The error is held and dropped: when no session bus can be reached the returned ref is null, and
// TrayHosts then skips all bus work.
GObjectRef<GDBusConnection> shared_session_bus() {
  GErrorHolder error;
  return adopt_ref(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
}

bool reads_true(GVariant* answer) {
  GVariant* value = nullptr;
  // "(v)" unpacks the one variant of the reply tuple into a new reference, released below.
  g_variant_get(answer, "(v)", &value);
  // A value that is not a boolean counts as false, so g_variant_get_boolean is never called on the
  // wrong type.
  const bool yes = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  return yes;
}

TrayHosts::TrayHosts() : bus_(shared_session_bus()), cancellable_(adopt_ref(g_cancellable_new())) {
  if (bus_) {
    // The owner of now is no news: icons made from here on register with it.
    GErrorHolder error;
    // Blocks for at most 2000 ms; when the name has no owner or the call fails, watcher_owner_
    // stays empty.
    auto owner = GVariantRef::adopt(g_dbus_connection_call_sync(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetNameOwner",
                                                  g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(s)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, error.out()));
    if (owner) {
      const gchar* unique = nullptr;
      // "&s" borrows the string inside the reply, so it is copied into watcher_owner_ before the
      // reply is released.
      g_variant_get(owner.get(), "(&s)", &unique);
      watcher_owner_ = unique;
    }
    watch_ = g_bus_watch_name_on_connection(bus_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                            guarded<&on_watcher_appeared>, guarded<&on_watcher_vanished>, this, nullptr);
    // Matches any member on any interface sent by the watcher's name at the watcher's path;
    // on_host_signal picks out the member it wants.
    host_signals_ = g_dbus_connection_signal_subscribe(bus_.get(), kWatcherName, kWatcherName, nullptr, kWatcherPath,
                                                       nullptr, G_DBUS_SIGNAL_FLAGS_NONE, guarded<&on_host_signal>, this,
                                                       nullptr);
  }
  // Tray managers announce themselves to clients listening for structure
  // changes on the root window.
  GdkWindow* root = gdk_get_default_root_window();
  // The structure mask is added to the mask already there, so events that other code selected on
  // the root window are kept.
  gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_STRUCTURE_MASK));
  gdk_window_add_filter(root, guarded<&on_root_event>, this);
}

TrayHosts::~TrayHosts() {
  gdk_window_remove_filter(gdk_get_default_root_window(), guarded<&on_root_event>, this);
  // A query still in flight then finishes with an error, so on_host_answer never reaches this
  // object after it is gone.
  g_cancellable_cancel(cancellable_.get());
  if (watch_ != 0) g_bus_unwatch_name(watch_);
  if (host_signals_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), host_signals_);
  if (idle_ != 0) g_source_remove(idle_);
}

TrayHosts::ListenerId TrayHosts::listen(Listener listener) {
  // Ids start at 1 and only grow, so a removed listener's id is not handed out again.
  const ListenerId id = next_id_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void TrayHosts::unlisten(ListenerId id) { listeners_.erase(id); }

void TrayHosts::tell(TrayNews news) {
  pending_.push_back(news);
  // News told before the idle turn runs shares one idle source; a nonzero idle_ means one is
  // already scheduled.
  if (idle_ == 0) idle_ = g_idle_add(guarded<&on_idle>, this);
}

gboolean TrayHosts::on_idle(gpointer data) {
  auto* self = static_cast<TrayHosts*>(data);
  // Cleared before the listeners run, so a listener that causes tell gets a fresh idle turn and
  // does not add to the news being drained.
  self->idle_ = 0;
  const std::vector<TrayNews> news = std::exchange(self->pending_, {});
  for (const TrayNews item : news) {
    std::vector<ListenerId> ids;
    // The ids are taken again for each item: a listener added during one item is called for the
    // next, and one removed is skipped by the lookup below.
    for (const auto& [id, listener] : self->listeners_) ids.push_back(id);
    for (const ListenerId id : ids) {
      const auto found = self->listeners_.find(id);
      if (found == self->listeners_.end()) continue;
      // A copy: the listener may remove itself while it runs.
      const Listener listener = found->second;
      listener(item);
    }
  }
  return G_SOURCE_REMOVE;
}

GdkFilterReturn TrayHosts::on_root_event(GdkXEvent* native, GdkEvent*, gpointer data) {
  // GDK_FILTER_CONTINUE lets GDK go on handling the event after it is seen here.
  if (announces_xembed_tray(native)) static_cast<TrayHosts*>(data)->tell(TrayNews::kXEmbedTray);
  return GDK_FILTER_CONTINUE;
}

void TrayHosts::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
  auto* self = static_cast<TrayHosts*>(data);
  // The owner recorded in the constructor, or a repeat of the last one, is no news; the watch's
  // first callback for the current owner stops here.
  if (self->watcher_owner_ == owner) return;
  self->watcher_owner_ = owner;
  self->tell(TrayNews::kStatusNotifierWatcher);
  // Besides the registration signal, the property is asked so that a host already registered with
  // this new watcher is reported too.
  self->ask_whether_a_host_is_registered();
}

void TrayHosts::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
  // Forgetting the owner lets its next appearance, even under the same name, count as news.
  static_cast<TrayHosts*>(data)->watcher_owner_.clear();
}

void TrayHosts::on_host_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                               GVariant*, gpointer data) {
  if (std::string(signal) == "StatusNotifierHostRegistered") {
    static_cast<TrayHosts*>(data)->tell(TrayNews::kStatusNotifierHost);
  }
}

void TrayHosts::ask_whether_a_host_is_registered() {
  // NO_AUTO_START keeps the query from starting a watcher, and cancellable_ ties the call to this
  // object's life.
  g_dbus_connection_call(bus_.get(), kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, cancellable_.get(),
                         guarded<&on_host_answer>, this);
}

void TrayHosts::on_host_answer(GObject* source, GAsyncResult* result, gpointer data) {
  GErrorHolder error;
  // Failure and cancellation both give a null answer; only a value of boolean true becomes news.
  auto answer = GVariantRef::adopt(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
  // Cancelled: the listener is gone, and `data` with it.
  if (answer && reads_true(answer.get())) static_cast<TrayHosts*>(data)->tell(TrayNews::kStatusNotifierHost);
}

}  // namespace trellis::backend::gtk
